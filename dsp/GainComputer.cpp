/*
 * Maps each linear level in place to a gain reduction in dB on a soft-knee curve. The setters keep
 * the derived slope and skip level in step with the threshold and the ratio.
 */
#include "GainComputer.h"

void GainComputer::setThreshold (float newThresholdDb)
{
    threshold = newThresholdDb;
    belowKnee = SideChain::clearlyBelowKnee (threshold, kneeHalf);
}

void GainComputer::setRatio (float newRatio)
{
    if (newRatio != ratio)
    {
        ratio = newRatio;
        // For example, ratio 4 gives a slope of -0.75.
        slope = 1.0f / ratio - 1.0f;
    }
}

void GainComputer::process (float* values, int count)
{
    // A local: the stores into values could otherwise alias it.
    const auto belowKneeLevel = belowKnee;

    for (int i = 0; i < count; ++i)
    {
        // The absolute value lets signed levels be used.
        const auto magnitude = std::abs (values[i]);

        // Levels this far below the knee get no reduction, so the logarithm is skipped.
        if (magnitude < belowKneeLevel)
        {
            values[i] = 0.0f;
            continue;
        }

        const auto overshoot = juce::Decibels::gainToDecibels (magnitude) - threshold;
        values[i] = SideChain::softKneeReduction (overshoot, knee, kneeHalf, slope);
    }
}
