#pragma once

#include "SideChain.h"

// Static soft-knee compression curve: linear level in, gain reduction in dB out.
class GainComputer
{
public:
    GainComputer() = default;

    void setThreshold (float newThresholdDb);
    void setRatio (float newRatio);

    void process (float* values, int count);

private:
    float threshold = -20.0f;
    float ratio = 2.0f;
    float knee = 6.0f;
    float kneeHalf = 3.0f;
    float slope = -0.5f;

    // Where the logarithm can be skipped; follows the threshold (the knee is fixed).
    float belowKnee = SideChain::clearlyBelowKnee (threshold, kneeHalf);
};
