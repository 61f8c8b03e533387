#pragma once

#include "TapeFilters.h"

// The framework's 2x half-band polyphase-IIR oversampler at maximum quality
// without integer latency (juce::dsp::Oversampling, filterHalfBandPolyphaseIIR),
// with its designs and, lane by lane, its arithmetic, but for both channels
// at once and one host sample at a time: a section can run its oversampled
// work between the way up and the way down in one loop. The framework makes
// a pass per channel through a buffer, with its filter states in memory,
// which costs more than the arithmetic.
//
// Each allpass step of the direct path runs beside the step of the delayed
// path in one Quad (left and right of each); the way up's direct path has one
// step more, which runs on a Pair.
class TwoTimesOversampler
{
public:
    TwoTimesOversampler();

    // Clears every state.
    void reset() noexcept;

    // One host sample of both channels up to the two oversampled ones, in order.
    void up (TapeFilters::Pair x, TapeFilters::Pair& first, TapeFilters::Pair& second) noexcept
    {
        using namespace TapeFilters;
        Quad v { x[0], x[1], x[0], x[1] };

        for (int n = 0; n < pairedUpSteps; ++n)
            v = allpass (upCoefficients[n], upStates[n], v);

        second = Pair { v[2], v[3] };
        first = allpass (lastUpCoefficient, lastUpState, Pair { v[0], v[1] });
    }

    // Two oversampled samples of both channels down to one host sample.
    TapeFilters::Pair down (TapeFilters::Pair first, TapeFilters::Pair second) noexcept
    {
        using namespace TapeFilters;
        Quad v { first[0], first[1], second[0], second[1] };

        for (int n = 0; n < downSteps; ++n)
            v = allpass (downCoefficients[n], downStates[n], v);

        const auto out = (downDelay + Pair { v[0], v[1] }) * 0.5f;
        downDelay = Pair { v[2], v[3] };
        return out;
    }

    // The framework's flush of tiny filter states after each block.
    void snapToZero() noexcept;

private:
    // The stage counts of the framework's designs (fixed by the transition
    // widths and attenuations, whatever the rate): 4 + 3 steps up, 3 + 3 down.
    static constexpr int pairedUpSteps = 3;
    static constexpr int downSteps = 3;

    template <typename Vector>
    static Vector allpass (Vector alpha, Vector& state, Vector input) noexcept
    {
        const auto output = alpha * input + state;
        state = input - alpha * output;
        return output;
    }

    TapeFilters::Quad upCoefficients[pairedUpSteps] {}, upStates[pairedUpSteps] {};
    TapeFilters::Pair lastUpCoefficient {}, lastUpState {};
    TapeFilters::Quad downCoefficients[downSteps] {}, downStates[downSteps] {};
    TapeFilters::Pair downDelay {};
};
