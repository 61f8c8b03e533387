#include "GainComputer.h"

#include <juce_audio_basics/juce_audio_basics.h>

void GainComputer::setThreshold (float newThresholdDb)
{
    threshold = newThresholdDb;
}

void GainComputer::setRatio (float newRatio)
{
    if (newRatio != ratio)
    {
        ratio = newRatio;
        slope = 1.0f / ratio - 1.0f;
    }
}

void GainComputer::process (float* values, int count)
{
    // Levels clearly under the knee give no reduction; the margin keeps the
    // shortcut from deciding a case the logarithm could round the other way.
    const auto belowKnee = juce::Decibels::decibelsToGain (threshold - kneeHalf - 0.01f);

    for (int i = 0; i < count; ++i)
    {
        const auto magnitude = std::abs (values[i]);

        if (magnitude < belowKnee)
        {
            values[i] = 0.0f;
            continue;
        }

        const auto overshoot = juce::Decibels::gainToDecibels (magnitude) - threshold;

        if (overshoot <= -kneeHalf)
            values[i] = 0.0f;
        else if (overshoot <= kneeHalf)
            values[i] = 0.5f * slope * (overshoot + kneeHalf) * (overshoot + kneeHalf) / knee;
        else
            values[i] = slope * overshoot;
    }
}
