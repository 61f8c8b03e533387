#include "KVMeter.h"

#include "resources/KVResources.h"

namespace
{
    constexpr int rampSteps = 3;
    constexpr int refreshMs = 25;
    constexpr float needleDropPercent = 20.0f;

    // The needle's exponential scale: position = rest x e^t, with t rising
    // linearly from 0 at -30 dB to its span at -7 dB. The needle rests at
    // -30 dB and below and pins at about -8 dB, where rest x e^t reaches 1.
    constexpr float scaleOffsetDb = 10.0f;
    constexpr float scaleBottom = -20.0f;
    constexpr float scaleTop = 3.0f;
    constexpr float exponentSpan = 4.07549f;
    constexpr float restPosition = 0.0206547f;
}

KVMeter::KVMeter (int channelToShow, KVVuReadings& readingsToTake, std::function<juce::Image (double)> imageForPosition)
    : channel (channelToShow),
      readings (readingsToTake),
      needleImage (std::move (imageForPosition))
{
    needlePosition.reset (rampSteps);
    needlePosition.setCurrentAndTargetValue (0.0f);
    startTimer (refreshMs);
}

float KVMeter::needlePositionFor (float readingDb)
{
    const auto x = readingDb + scaleOffsetDb;
    auto t = 0.0f;

    if (x >= scaleBottom) // also keeps a non-finite reading at rest
        t = (juce::jmin (x, scaleTop) - scaleBottom) / (scaleTop - scaleBottom) * exponentSpan;

    return juce::jlimit (0.0f, 1.0f, juce::dsp::FastMathApproximations::exp (t) * restPosition);
}

void KVMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto image = needleImage ((double) needlePosition.getCurrentValue());

    if (image.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageTransformed (image,
                                juce::AffineTransform::scale (w / (float) image.getWidth(), h / (float) image.getHeight())
                                    .translated (0.0f, h * needleDropPercent * 0.01f));
}

void KVMeter::timerCallback()
{
    const auto shown = needlePosition.getCurrentValue();

    // Without a fresh reading the needle stays, even in the middle of its ramp.
    if (const auto reading = readings.takeVuReading (channel))
    {
        needlePosition.setTargetValue (needlePositionFor (*reading));
        needlePosition.getNextValue();
    }

    const auto position = needlePosition.getCurrentValue();

    // A step within one frame of the strip changes no pixel.
    if (position != shown && ! KVImages::showSamePixels (needleImage ((double) shown), needleImage ((double) position)))
        repaint();
}
