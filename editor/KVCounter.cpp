#include "KVCounter.h"

#include "processor/KVProcessor.h"
#include "resources/KVResources.h"

#include <cmath>

namespace
{
    constexpr int refreshMs = 40;
    constexpr int numWheels = 3;
}

KVCounter::KVCounter (KVProcessor& processorToRead)
    : processor (processorToRead)
{
    timerCallback();
    startTimer (refreshMs);
    setOpaque (true);
}

KVCounter::~KVCounter() = default;

void KVCounter::timerCallback()
{
    const auto value = 100.0f * processor.counterPhase.load();

    if (! (value == counterValue))  // a NaN counts as a change
    {
        counterValue = value;
        repaint();
    }
}

void KVCounter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    const auto w = (float) getWidth() / 3.0f;
    const auto wheelWidth = juce::jmax (w, 0.0f);
    const auto h = (float) getHeight();

    for (int i = 0; i < numWheels; ++i)
    {
        // Each wheel turns once per revolution of the digit it shows.
        const auto d = std::pow (10.0, (double) (2 - i));
        const auto f = std::fmod ((double) counterValue, d) / d;
        const auto image = KVImages::counter (f);

        if (image.isValid() && ! g.getClipBounds().isEmpty())
            g.drawImageTransformed (image,
                                    juce::AffineTransform::scale (wheelWidth / (float) image.getWidth(),
                                                                  h / (float) image.getHeight())
                                        .translated ((float) i * w, 0.0f));
    }
}
