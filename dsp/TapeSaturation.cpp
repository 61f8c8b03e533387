#include "TapeSaturation.h"

#include <type_traits>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace
{
    using namespace TapeFilters;

    constexpr int dirtSteps = 100;        // counted at the oversampled rate
    constexpr float dirtMixAtFull = 0.5f; // "Dirt" 1 mixes half dry, half saturated

    constexpr float bandPassHz = 639.0f; // pre-emphasis before the curve
    constexpr float bandPassQ = 1.0f / 6.17f;
    constexpr float lowPassHz = 22000.0f; // removes what the curve made above the band
    constexpr int lowPassOrder = 8;
    constexpr float lowShelfHz = 390.0f; // +6.69 dB
    constexpr float lowShelfQ = 0.5f;
    constexpr float lowShelfGain = 2.16f;
    constexpr float highShelfHz = 3590.0f; // -4.01 dB
    constexpr float highShelfQ = 0.71f;
    constexpr float highShelfGain = 0.63f;

    constexpr float shaperDrive = 7.0f;     // x7 stage ...
    constexpr float shaperClip = 0.25f;     // ... clipped at +-0.25
    constexpr float shaperDeadZone = 0.16f; // plus what exceeds +-0.16, at unit slope
}

template <typename Value>
Value TapeSaturation::shaper (Value x) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    // On four lanes the clamps are min and max instructions, whose rules for
    // NaN and signed zeros are those of the comparisons below, and the dead
    // zone takes the sign of x: the same bits in half the instructions.
    if constexpr (std::is_same_v<Value, Quad>)
    {
        const auto v = (__m128) x, signBit = _mm_set1_ps (-0.0f);
        const auto driven = _mm_mul_ps (_mm_set1_ps (shaperDrive), v);
        const auto clipped = _mm_max_ps (_mm_set1_ps (-shaperClip), _mm_min_ps (_mm_set1_ps (shaperClip), driven));
        const auto excess = _mm_sub_ps (_mm_andnot_ps (signBit, v), _mm_set1_ps (shaperDeadZone));
        const auto deadZone = _mm_or_ps (_mm_max_ps (excess, _mm_setzero_ps()), _mm_and_ps (signBit, v));
        return (Quad) _mm_add_ps (clipped, deadZone);
    }
#endif

    const Value zero {}, lower = zero - shaperClip, upper = zero + shaperClip;
    auto clipped = shaperDrive * x;
    clipped = clipped < lower ? lower : (upper < clipped ? upper : clipped);
    const auto excess = (x < zero ? -x : x) - shaperDeadZone;
    return excess > zero ? clipped + (x < zero ? -excess : excess) : clipped;
}

template float TapeSaturation::shaper (float) noexcept;
template Quad TapeSaturation::shaper (Quad) noexcept;

namespace
{
    using Lanes = int __attribute__ ((vector_size (16)));

    // The upper half of a, then the lower half of b, in one shuffle (built
    // element by element, the compiler goes through memory instead).
    inline Quad join (Quad a, Quad b) noexcept
    {
#if defined(__clang__)
        return __builtin_shufflevector (a, b, 2, 3, 4, 5);
#else
        return __builtin_shuffle (a, b, Lanes { 2, 3, 4, 5 });
#endif
    }

    // The shaped path's seven sections (band-pass, curve, four low-pass
    // sections, two shelves) as a wavefront: two sections per Quad, each half
    // of it both channels of one section, and section k a sample behind
    // section k - 1, so that one instruction steps two sections. Each lane
    // keeps the scalar arithmetic. A run over a span starts and ends with the
    // sections that have no sample of it yet, or no more, standing still.
    class Wavefront
    {
    public:
        static constexpr int sections = 7;
        static constexpr int lag = sections - 1; // of the last section behind the first, even

        explicit Wavefront (const std::array<StereoSection*, sections>& chain) noexcept
        {
            for (size_t k = 0; k < chain.size(); ++k)
                for (size_t c = 0; c < 2; ++c)
                {
                    const auto q = k / 2, lane = 2 * (k % 2) + c;
                    const auto& f = (*chain[k])[c];
                    b0[q][lane] = f.b0;
                    b1[q][lane] = f.b1;
                    b2[q][lane] = f.b2;
                    a1[q][lane] = f.a1;
                    a2[q][lane] = f.a2;
                    z1[q][lane] = f.z1;
                    z2[q][lane] = f.z2;
                }
        }

        // Hands the states back and flushes tiny ones, as after a block.
        void store (const std::array<StereoSection*, sections>& chain) const noexcept
        {
            for (size_t k = 0; k < chain.size(); ++k)
            {
                for (size_t c = 0; c < 2; ++c)
                {
                    const auto q = k / 2, lane = 2 * (k % 2) + c;
                    (*chain[k])[c].z1 = z1[q][lane];
                    (*chain[k])[c].z2 = z2[q][lane];
                }

                snapToZero (*chain[k]);
            }
        }

        // Runs the sections over an even count of oversampled samples, two
        // at a time (a host sample's): produce (t) is called before samples t
        // and t + 1 are read, consume (t, shaped, nextShaped) once their
        // shaped values are out, in order.
        template <typename Produce, typename Consume>
        void run (const Pair* samples, int count, Produce&& produce, Consume&& consume) noexcept
        {
            jassert (count % 2 == 0);
            int t = 0;

            for (; t < std::min (lag, count); t += 2)
            {
                produce (t);
                maskedStep (samples[t], count, t);
                maskedStep (samples[t + 1], count, t + 1);
            }

            for (; t < count; t += 2)
            {
                produce (t);
                const auto y = step (samples[t]);
                consume (t - lag, y, step (samples[t + 1]));
            }

            for (; t < count + lag; t += 2)
            {
                const auto y = maskedStep (Pair {}, count, t);
                const auto next = maskedStep (Pair {}, count, t + 1);

                if (t >= lag)
                    consume (t - lag, y, next);
            }
        }

    private:
        static constexpr int quads = (sections + 1) / 2;

        // Steps every section once: the first on x, each other one on what
        // the one before it gave last (the curve between the first two).
        template <bool masked = false>
        Pair step (Pair x, const Lanes* active = nullptr) noexcept
        {
            const auto shaped = TapeSaturation::shaper (out[0]);
            const Quad in[quads] = { join (Quad { 0.0f, 0.0f, x[0], x[1] }, shaped), join (out[0], out[1]),
                                     join (out[1], out[2]), join (out[2], out[3]) };

            for (int q = 0; q < quads; ++q)
            {
                const auto y = (in[q] * b0[q]) + z1[q];
                const auto n1 = (in[q] * b1[q]) - (y * a1[q]) + z2[q];
                const auto n2 = (in[q] * b2[q]) - (y * a2[q]);

                if constexpr (masked)
                {
                    z1[q] = active[q] ? n1 : z1[q];
                    z2[q] = active[q] ? n2 : z2[q];
                }
                else
                {
                    z1[q] = n1;
                    z2[q] = n2;
                }

                out[q] = y;
            }

            return Pair { out[quads - 1][0], out[quads - 1][1] };
        }

        // A step at the start or end of a span, where only the sections
        // whose sample t - k lies inside it move.
        Pair maskedStep (Pair x, int count, int t) noexcept
        {
            Lanes active[quads];

            for (int q = 0; q < quads; ++q)
            {
                const auto sample = t - Lanes { 2 * q, 2 * q, 2 * q + 1, 2 * q + 1 };
                active[q] = (sample >= 0) & (sample < count);
            }

            return step<true> (x, active);
        }

        Quad b0[quads] {}, b1[quads] {}, b2[quads] {}, a1[quads] {}, a2[quads] {};
        Quad z1[quads] {}, z2[quads] {}, out[quads] {};
    };
}

void TapeSaturation::prepare (const juce::dsp::ProcessSpec& spec)
{
    oversampler.reset();
    const auto overRate = 2.0 * spec.sampleRate;

    design (bandPass, Coefficients::makeBandPass (overRate, bandPassHz, bandPassQ));

    const auto butterworth = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (
        belowNyquist (lowPassHz, overRate), overRate, lowPassOrder);
    jassert (butterworth.size() == (int) lowPass22k.size());

    for (size_t i = 0; i < lowPass22k.size(); ++i)
        design (lowPass22k[i], butterworth[(int) i]);

    design (lowShelf, Coefficients::makeLowShelf (overRate, lowShelfHz, lowShelfQ, lowShelfGain));
    design (highShelf, Coefficients::makeHighShelf (overRate, highShelfHz, highShelfQ, highShelfGain));

    dirt.reset (dirtSteps);

    maximumBlockSize = juce::jmax (1, (int) spec.maximumBlockSize);
    upsampled.assign ((size_t) (2 * maximumBlockSize), Pair {});
}

void TapeSaturation::process (juce::AudioBuffer<float>& buffer)
{
    jassert (maximumBlockSize > 0);

    if (maximumBlockSize == 0)
        return;

    const auto n = buffer.getNumSamples();

    for (int start = 0; start < n; start += maximumBlockSize)
    {
        float* channels[] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        processPiece (channels, juce::jmin (maximumBlockSize, n - start));
    }
}

namespace
{
    std::array<StereoSection*, Wavefront::sections> chainOf (StereoSection& bandPass, std::array<StereoSection, 4>& lowPass22k,
                                                             StereoSection& lowShelf, StereoSection& highShelf) noexcept
    {
        return { &bandPass, &lowPass22k[0], &lowPass22k[1], &lowPass22k[2], &lowPass22k[3], &lowShelf, &highShelf };
    }
}

void TapeSaturation::processPiece (float* const* channels, int n)
{
    auto os = oversampler;
    auto* up = upsampled.data();

    // Up, shaped path and mix, down in one pass: the way down follows the
    // shaped path's wavefront three host samples behind.
    const auto upSample = [&] (int t) {
        os.up (Pair { channels[0][t / 2], channels[1][t / 2] }, up[t], up[t + 1]);
    };

    const auto mixAndDown = [&] (int j, Pair shaped, Pair nextShaped) {
        const auto m = dirtMixAtFull * dirt.getNextValue();
        const auto first = up[j] + (shaped - up[j]) * m;
        const auto nextM = dirtMixAtFull * dirt.getNextValue();
        const auto second = up[j + 1] + (nextShaped - up[j + 1]) * nextM;

        const auto y = os.down (first, second);
        channels[0][j / 2] = y[0];
        channels[1][j / 2] = y[1];
    };

    const auto chain = chainOf (bandPass, lowPass22k, lowShelf, highShelf);
    Wavefront shapedPath (chain);
    shapedPath.run (up, 2 * n, upSample, mixAndDown);
    shapedPath.store (chain);

    os.snapToZero();
    oversampler = os;
}

void TapeSaturation::processResting (juce::AudioBuffer<float>& mono) const
{
    auto roundTrip = oversampler;
    roundTrip.reset();
    auto* samples = mono.getWritePointer (0);

    for (int i = 0; i < mono.getNumSamples(); ++i)
    {
        Pair first, second;
        roundTrip.up (Pair { samples[i], samples[i] }, first, second);
        samples[i] = roundTrip.down (first, second)[0];
    }
}
