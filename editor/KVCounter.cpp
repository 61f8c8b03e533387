#include "KVCounter.h"

#include "resources/KVResources.h"

#include <cmath>

namespace
{
    constexpr int refreshMs = 40;
    constexpr int numWheels = 3;

    // Counter units per turn of the clock's counter: 00.0 to 99.9.
    constexpr float unitsPerTurn = 100.0f;
}

KVCounter::KVCounter (const KVAnimationClock& clockToShow)
    : clock (clockToShow)
{
    timerCallback();
    startTimer (refreshMs);
    setOpaque (true);
}

// Each wheel turns once per revolution of the digit it shows.
juce::Image KVCounter::wheelImage (float value, int wheel)
{
    const auto d = std::pow (10.0, (double) (numWheels - 1 - wheel));
    return KVImages::counter (std::fmod ((double) value, d) / d);
}

void KVCounter::timerCallback()
{
    const auto value = unitsPerTurn * clock.counterPhase.load();

    if (value == counterValue) // a NaN counts as a change
        return;

    const auto shown = counterValue;
    counterValue = value;

    // Most steps of a playing tape move no wheel to another frame.
    for (int i = 0; i < numWheels; ++i)
    {
        if (! KVImages::showSamePixels (wheelImage (shown, i), wheelImage (value, i)))
        {
            repaint();
            return;
        }
    }
}

void KVCounter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    const auto w = (float) getWidth() / (float) numWheels;
    const auto wheelWidth = juce::jmax (w, 0.0f);
    const auto h = (float) getHeight();

    for (int i = 0; i < numWheels; ++i)
    {
        const auto image = wheelImage (counterValue, i);

        if (image.isValid() && ! g.getClipBounds().isEmpty())
            g.drawImageTransformed (image,
                                    juce::AffineTransform::scale (wheelWidth / (float) image.getWidth(),
                                                                  h / (float) image.getHeight())
                                        .translated ((float) i * w, 0.0f));
    }
}
