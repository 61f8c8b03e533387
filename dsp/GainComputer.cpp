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
    for (int i = 0; i < count; ++i)
    {
        const auto overshoot = juce::Decibels::gainToDecibels (std::abs (values[i])) - threshold;

        if (overshoot <= -kneeHalf)
            values[i] = 0.0f;
        else if (overshoot <= kneeHalf)
            values[i] = 0.5f * slope * (overshoot + kneeHalf) * (overshoot + kneeHalf) / knee;
        else
            values[i] = slope * overshoot;
    }
}
