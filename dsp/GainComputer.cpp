#include "GainComputer.h"

#include "SideChain.h"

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
    const auto belowKnee = SideChain::clearlyBelowKnee (threshold, kneeHalf);

    for (int i = 0; i < count; ++i)
    {
        const auto magnitude = std::abs (values[i]);

        if (magnitude < belowKnee)
        {
            values[i] = 0.0f;
            continue;
        }

        const auto overshoot = juce::Decibels::gainToDecibels (magnitude) - threshold;
        values[i] = SideChain::softKneeReduction (overshoot, knee, kneeHalf, slope);
    }
}
