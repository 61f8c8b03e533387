#pragma once

#include "Biquad.h"
#include "SilenceFlush.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <cstring>

// Second-order sections as the tape model's sections run them: one Biquad per
// channel with the same coefficients, stepped inside the sections' per-sample
// loops with the two channels side by side in one vector, instead of one
// filter pass per block at a time. Each lane does exactly the scalar
// arithmetic of the framework's IIR filter, several times faster.
namespace TapeFilters
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    using StereoSection = std::array<Biquad, 2>;

    // Both channels of a section in one vector, so that both run with single
    // instructions; a Quad holds two such pairs. Compilers for x86-64 and
    // arm64 map both onto their 128-bit registers.
    using Pair = float __attribute__ ((vector_size (8)));
    using Quad = float __attribute__ ((vector_size (16)));

    struct PairSection
    {
        Pair b0, b1, b2, a1, a2, z1, z2;
    };

    // Takes a framework design (normalised b0 b1 b2 a1 a2) for both channels
    // and clears their states.
    void design (StereoSection& section, const Coefficients::Ptr& coefficients);

    // The cookbook peaking filter with the linear gain factor `gain` at
    // `frequency`, designed in double precision and rounded to floats; the
    // states are left at 0.
    Biquad designPeak (double frequency, double gain, double q, double sampleRate);

    // The helpers that take a PairSection are inline: a running pair whose
    // address reaches a call cannot stay in registers through the loop.

    // New coefficients for both channels, in the records and in their running
    // pair; the states carry on.
    inline void setCoefficients (StereoSection& section, PairSection& running, const Biquad& c) noexcept
    {
        for (auto& f : section)
        {
            f.b0 = c.b0;
            f.b1 = c.b1;
            f.b2 = c.b2;
            f.a1 = c.a1;
            f.a2 = c.a2;
        }

        running.b0 = Pair { c.b0, c.b0 };
        running.b1 = Pair { c.b1, c.b1 };
        running.b2 = Pair { c.b2, c.b2 };
        running.a1 = Pair { c.a1, c.a1 };
        running.a2 = Pair { c.a2, c.a2 };
    }

    // New coefficients for a running pair alone.
    inline void setCoefficients (PairSection& running, const Biquad& c) noexcept
    {
        running.b0 = Pair { c.b0, c.b0 };
        running.b1 = Pair { c.b1, c.b1 };
        running.b2 = Pair { c.b2, c.b2 };
        running.a1 = Pair { c.a1, c.a1 };
        running.a2 = Pair { c.a2, c.a2 };
    }

    // The framework's IIR filter step, term for term: on a Biquad with a float,
    // or on a PairSection with a Pair.
    template <typename Section, typename Value>
    inline Value run (Section& f, Value x) noexcept
    {
        const auto y = (x * f.b0) + f.z1;
        f.z1 = (x * f.b1) - (y * f.a1) + f.z2;
        f.z2 = (x * f.b2) - (y * f.a2);
        return y;
    }

    // The same step with the peak's guard: an output within +-1e-8 (or NaN)
    // becomes an exact 0 before it feeds the states, so a decaying or invalid
    // signal restarts the filter from silence.
    inline Pair runFlushingPeak (PairSection& f, Pair x) noexcept
    {
        constexpr float flushLevel = 1.0e-8f;
        const Pair zero {}, lower = zero - flushLevel, upper = zero + flushLevel;
        auto y = f.b0 * x + f.z1;
        y = ((y < lower) | (y > upper)) ? y : zero;

        f.z1 = f.b1 * x - f.a1 * y + f.z2;
        f.z2 = f.b2 * x - f.a2 * y;
        return y;
    }

    inline PairSection loadPair (const StereoSection& s) noexcept
    {
        return { Pair { s[0].b0, s[1].b0 }, Pair { s[0].b1, s[1].b1 }, Pair { s[0].b2, s[1].b2 },
                 Pair { s[0].a1, s[1].a1 }, Pair { s[0].a2, s[1].a2 },
                 Pair { s[0].z1, s[1].z1 }, Pair { s[0].z2, s[1].z2 } };
    }

    // Hands the running states back to the records.
    inline void storeStates (StereoSection& section, const PairSection& running) noexcept
    {
        for (size_t c = 0; c < section.size(); ++c)
        {
            section[c].z1 = running.z1[c];
            section[c].z2 = running.z2[c];
        }
    }

    // Flushes tiny states to zero, as the framework's filters do after each block.
    inline void snapToZero (StereoSection& section) noexcept
    {
        for (auto& f : section)
        {
            juce::dsp::util::snapToZero (f.z1);
            juce::dsp::util::snapToZero (f.z2);
        }
    }

    // storeStates, then snapToZero.
    inline void storePair (StereoSection& section, const PairSection& running) noexcept
    {
        storeStates (section, running);
        snapToZero (section);
    }

    // The framework's flush of a tiny state (juce::dsp::util::snapToZero) on every lane.
    template <typename Vector>
    inline Vector snappedToZero (Vector v) noexcept
    {
        constexpr float snapLevel = 1.0e-8f;
        const Vector zero {}, lower = zero - snapLevel, upper = zero + snapLevel;
        return ((v < lower) | (v > upper)) ? v : zero;
    }

    // Two sections of a serial chain side by side, both channels each: lanes
    // 0-1 the first section, lanes 2-3 the second.
    struct QuadSection
    {
        Quad b0, b1, b2, a1, a2, z1, z2;
    };

    inline QuadSection loadQuad (const StereoSection& first, const StereoSection& second) noexcept
    {
        const auto a = loadPair (first), b = loadPair (second);
        const auto join = [] (Pair x, Pair y) { return Quad { x[0], x[1], y[0], y[1] }; };
        return { join (a.b0, b.b0), join (a.b1, b.b1), join (a.b2, b.b2), join (a.a1, b.a1), join (a.a2, b.a2),
                 join (a.z1, b.z1), join (a.z2, b.z2) };
    }

    // The lower half of a and the upper half of b, in one shuffle.
    inline Quad halves (Quad a, Quad b) noexcept
    {
#if defined(__clang__)
        return __builtin_shufflevector (a, b, 0, 1, 6, 7);
#else
        using Lanes = int __attribute__ ((vector_size (16)));
        return __builtin_shuffle (a, b, Lanes { 0, 1, 6, 7 });
#endif
    }

    // Keeps the states a block left in a running copy, flushed of tiny values
    // as the framework's filters are after each block.
    inline void takeStates (QuadSection& kept, const QuadSection& running) noexcept
    {
        kept.z1 = snappedToZero (running.z1);
        kept.z2 = snappedToZero (running.z2);
    }

    // Which halves of a QuadSection a step moves (lower: lanes 0-1, upper: lanes 2-3).
    template <bool lowerMoves, bool upperMoves>
    struct Moving
    {
    };

    // One step of two sections side by side, of which only the halves named
    // move; the other keeps its states.
    template <bool lowerMoves, bool upperMoves>
    inline Quad runHalves (QuadSection& f, Quad x, Moving<lowerMoves, upperMoves>) noexcept
    {
        if constexpr (! lowerMoves && ! upperMoves)
        {
            return x; // what it gives goes to sections that stand still too
        }
        else
        {
            const auto before = f;
            const auto y = run (f, x);

            if constexpr (! lowerMoves)
            {
                f.z1 = halves (before.z1, f.z1);
                f.z2 = halves (before.z2, f.z2);
            }
            else if constexpr (! upperMoves)
            {
                f.z1 = halves (f.z1, before.z1);
                f.z2 = halves (f.z2, before.z2);
            }

            return y;
        }
    }

    // Runs four sections, the two of `first` and then the two of `second`,
    // one after the other over a stereo block as a wavefront: step t feeds
    // the sections samples t, t - 1, t - 1 and t - 2, each the output its
    // predecessor gave, so that two vector steps advance all four, every lane
    // with its own scalar arithmetic (bit for bit the sections run one at a
    // time). consume (i, y) receives the last section's output for samples 0
    // to n - 1 in order, and may overwrite sample i of the input.
    template <typename Consume>
    inline void runWavefront (QuadSection& first, QuadSection& second, const float* left, const float* right,
                              int n, Consume&& consume) noexcept
    {
        Pair firstOut {}, secondOut {};

        // Sections with no sample yet (the block's first steps) or no more
        // (its last) keep their states: which ones those are at each edge
        // step is known beforehand, so the halves that move are chosen when
        // compiling.
        const auto step = [&] (int t, auto firstMoves, auto secondMoves) {
            const auto input = t < n ? Pair { left[t], right[t] } : Pair {};
            const auto y1 = runHalves (first, Quad { input[0], input[1], firstOut[0], firstOut[1] }, firstMoves);
            const auto y2 = runHalves (second, Quad { y1[2], y1[3], secondOut[0], secondOut[1] }, secondMoves);
            firstOut = Pair { y1[0], y1[1] };
            secondOut = Pair { y2[0], y2[1] };

            if (t >= 2)
                consume (t - 2, Pair { y2[2], y2[3] });
        };

        using Both = Moving<true, true>;
        using Lower = Moving<true, false>;
        using Upper = Moving<false, true>;
        using Neither = Moving<false, false>;

        if (n < 2)
        {
            if (n == 1)
            {
                step (0, Lower {}, Neither {});
                step (1, Upper {}, Lower {});
                step (2, Neither {}, Upper {});
            }

            return;
        }

        step (0, Lower {}, Neither {});
        step (1, Both {}, Lower {});

        for (int t = 2; t < n; ++t)
            step (t, Both {}, Both {});

        step (n, Upper {}, Both {});
        step (n + 1, Neither {}, Upper {});
    }

    // The framework's topology-preserving state-variable filter
    // (juce::dsp::StateVariableTPTFilter), term for term, both channels in one
    // vector. The framework's filter is stepped by an out-of-line call per
    // sample and channel with its states on the heap, which cost more than its
    // arithmetic; this one is stepped inline on a local copy.
    struct StateVariable
    {
        // The framework's design from cutoff (below half the rate) and resonance (above 0).
        void design (float newCutoff, float newResonance, double sampleRate) noexcept
        {
            designWithTangent (newCutoff, newResonance,
                               static_cast<float> (std::tan (juce::MathConstants<double>::pi * newCutoff / sampleRate)));
        }

        // The same design with g = (float) tan (pi cutoff / rate) given, as
        // tangentAsFloat works it out.
        void designWithTangent (float newCutoff, float newResonance, float tangent) noexcept
        {
            cutoff = newCutoff;
            resonance = newResonance;
            g = tangent;
            r2 = static_cast<float> (1.0 / resonance);
            h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
        }

        void reset() noexcept { s1 = s2 = Pair {}; }

        // Clears the states of a channel that has decayed to silence (SilenceFlush); once per block.
        void flushSilence() noexcept
        {
            SilenceFlush::flush (s1, s2);
        }

        float getCutoffFrequency() const noexcept { return cutoff; }
        float getResonance() const noexcept { return resonance; }

        Pair lowPass (Pair x) noexcept
        {
            Pair hp, bp, lp;
            step (x, hp, bp, lp);
            return lp;
        }
        Pair highPass (Pair x) noexcept
        {
            Pair hp, bp, lp;
            step (x, hp, bp, lp);
            return hp;
        }

        void step (Pair x, Pair& yHP, Pair& yBP, Pair& yLP) noexcept
        {
            yHP = h * (x - s1 * (g + r2) - s2);
            yBP = yHP * g + s1;
            s1 = yHP * g + yBP;
            yLP = yBP * g + s2;
            s2 = yBP * g + yLP;
        }

        float cutoff = 1000.0f, resonance = 0.70710678f;
        float g = 0.0f, r2 = 0.0f, h = 0.0f;
        Pair s1 {}, s2 {};
    };

    // Corners near 22 kHz pass half the sample rate at host rates of 44 kHz
    // and below (the presence and age peaks near 4 to 6 kHz below 13 kHz);
    // they are held just under it so every design stays valid.
    inline float belowNyquist (float frequency, double sampleRate) noexcept
    {
        constexpr float highestCornerProportion = 0.499f;
        return juce::jmin (frequency, (float) (highestCornerProportion * sampleRate));
    }

    // A range from start to end whose midpoint maps to `centre`.
    juce::NormalisableRange<float> skewedRange (float start, float end, float centre);

    // (float) std::tan (angle) for 0 < angle < pi / 2, bit for bit, at a
    // fraction of the library's cost: a rational form in double (within a few
    // of a double's last places) rounded once to float. The library's tangent
    // is within a double's last place, so the two can round apart only when
    // the double lies next to a midpoint between two floats; that rare case
    // (a few in 100 000) is left to the library.
    inline float tangentAsFloat (double angle) noexcept
    {
        // tan x = x + x z P(z) / Q(z), z = x^2, |x| <= pi / 4 (Q monic), highest power first.
        constexpr double p0 = -1.30936939181383777646e4, p1 = 1.15351664838587416140e6, p2 = -1.79565251976484877988e7;
        constexpr double q0 = 1.36812963470692954678e4, q1 = -1.32089234440210967447e6, q2 = 2.50083801823357915839e7,
                         q3 = -5.38695755929454629881e7;

        // Above pi / 4 the tangent is the inverse of its co-angle's, whose
        // difference from the high half of pi / 2 is exact.
        const auto above = angle > 0.78539816339744830962;
        const auto x = above ? (1.57079632679489655800e+00 - angle) + 6.12323399573676603587e-17 : angle;
        const auto z = x * x;
        const auto p = (p0 * z + p1) * z + p2;
        const auto q = (((z + q0) * z + q1) * z + q2) * z + q3;
        const auto num = x * (q + z * p);
        const auto value = above ? q / num : num / q;

        // The 29 bits the rounding drops: a relative error e moves them by
        // less than e * 2^53, here 1e-12 for both functions together.
        constexpr std::uint64_t midpoint = 1u << 28, reach = 9008;
        std::uint64_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        const auto dropped = bits & 0x1fffffff;

        if (dropped + reach - midpoint <= 2 * reach)
            return (float) std::tan (angle);

        return (float) value;
    }
}
