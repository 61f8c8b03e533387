#pragma once

#include "AudioFilter.h"

// One designed second-order section run as a trapezoidal state-variable
// filter with output mixing, then the optional correction FIR. Two channels.
class MZTiStage
{
public:
    // New coefficients; the channel states stay.
    void setFromBiquad (const AudioFilter::BiquadParam& p);

    // Clears the states of both channels.
    void reset();

    // Both channels at once: the two independent recursions overlap, which
    // roughly halves the time of one channel after the other. An output may
    // be its input.
    void process (const float* const* inputs, float* const* outputs, int count);

private:
    struct ChannelState
    {
        float s1 = 0.0f, s2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f;
    };

    float g = 1.0f;
    float k = 2.0f;
    float h = 0.25f;
    float m0 = 1.0f, m1 = 2.0f, m2 = 1.0f;
    float fir0 = 1.0f, fir1 = 0.0f, fir2 = 0.0f;
    bool hasFir = false;
    void applyFir (float* samples, int count, ChannelState& state) const noexcept;

    ChannelState channelStates[2];
};
