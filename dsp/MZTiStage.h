#pragma once

#include "AudioFilter.h"
#include "TapeFilters.h"

// One designed second-order section run as a trapezoidal state-variable
// filter with output mixing, then the optional correction FIR. Two channels,
// side by side in one vector.
class MZTiStage
{
public:
    // New coefficients; the channel states stay.
    void setFromBiquad (const AudioFilter::BiquadParam& p);

    // Clears the states of both channels.
    void reset();

    // Clears the states of a channel that has decayed to silence (SilenceFlush); once per block.
    void flushSilence() noexcept { SilenceFlush::flush (s1, s2, x1, x2); }

    // Both channels at once. An output may be its input.
    void process (const float* const* inputs, float* const* outputs, int count);

    // One sample of both channels. Callers that step stages inside their own
    // loop do so on a local copy of the stage (then store it back), so that
    // its states stay in registers.
    TapeFilters::Pair processSample (TapeFilters::Pair x) noexcept
    {
        const auto hp = (x - (k + g) * s1 - s2) * h;
        const auto bp = g * hp + s1;
        const auto lp = g * bp + s2;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        const auto y = m0 * hp + m1 * bp + m2 * lp;

        if (! hasFir)
            return y;

        const auto out = fir0 * y + fir1 * x1 + fir2 * x2;
        x2 = x1;
        x1 = y;
        return out;
    }

private:
    float g = 1.0f;
    float k = 2.0f;
    float h = 0.25f;
    float m0 = 1.0f, m1 = 2.0f, m2 = 1.0f;
    float fir0 = 1.0f, fir1 = 0.0f, fir2 = 0.0f;
    bool hasFir = false;

    // The filter's states and the FIR's last two inputs.
    TapeFilters::Pair s1 {}, s2 {};
    TapeFilters::Pair x1 {}, x2 {};
};
