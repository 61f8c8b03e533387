#include "KVMeter.h"

#include "processor/KVProcessor.h"

namespace
{
    constexpr int rampSteps = 3;
    constexpr int refreshMs = 25;
    constexpr float needleDropPercent = 20.0f;
}

KVMeter::KVMeter (int channelToShow, KVProcessor& processorToRead, std::function<juce::Image (double)> imageForPosition)
    : channel (channelToShow),
      processor (processorToRead),
      needleImage (std::move (imageForPosition))
{
    needlePosition.reset (rampSteps);
    needlePosition.setCurrentAndTargetValue (0.0f);
    startTimer (refreshMs);
}

KVMeter::~KVMeter() = default;

float KVMeter::needlePositionFor (float readingDb)
{
    // An exponential scale: -30 dB and below rest, about -8 dB pins the needle.
    const auto x = readingDb + 10.0f;
    auto t = 0.0f;

    if (x >= -20.0f)  // also keeps a non-finite reading at rest
        t = (juce::jmin (x, 3.0f) + 20.0f) / 23.0f * 4.07549f;

    return juce::jlimit (0.0f, 1.0f, juce::dsp::FastMathApproximations::exp (t) * 0.0206547f);
}

void KVMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    auto reading = 0.0f;
    auto fresh = false;

    if (channel == 0)
        fresh = KVProcessor::takeVuReading (processor.vuLeftNew, processor.vuLeftDb, reading);
    else if (channel == 1)
        fresh = KVProcessor::takeVuReading (processor.vuRightNew, processor.vuRightDb, reading);

    float position;

    if (fresh)
    {
        needlePosition.setTargetValue (needlePositionFor (reading));
        position = needlePosition.getNextValue();
    }
    else
    {
        position = needlePosition.getCurrentValue();
    }

    const auto image = needleImage ((double) position);

    if (image.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageTransformed (image,
                                juce::AffineTransform::scale (w / (float) image.getWidth(), h / (float) image.getHeight())
                                    .translated (0.0f, h * needleDropPercent * 0.01f));
}

void KVMeter::timerCallback()
{
    repaint();
}
