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
}

void TapeSaturation::Wavefront::load (const std::array<const StereoSection*, sections>& chain) noexcept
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
            states.z1[q][lane] = f.z1;
            states.z2[q][lane] = f.z2;
        }
}

template <typename Produce, typename Consume>
void TapeSaturation::Wavefront::run (const Pair* samples, int count, Produce&& produce, Consume&& consume) noexcept
{
    jassert (count % 2 == 0);

    // The states run in a local copy, which the compiler can keep in
    // registers: nothing the callbacks write can reach it.
    auto running = states;

    if (count < lag)
    {
        // Spans shorter than the wavefront fill and drain at once: every
        // step masks the lanes with no sample.
        for (int t = 0; t < count + lag; t += 2)
        {
            if (t < count)
                produce (t);

            const auto y = maskedStep (running, t < count ? samples[t] : Pair {}, count, t);
            const auto next = maskedStep (running, t < count ? samples[t + 1] : Pair {}, count, t + 1);

            if (t >= lag)
                consume (t - lag, y, next);
        }
    }
    else
    {
        // Otherwise which sections move at the first and last steps is
        // known beforehand, whatever the count.
        static_assert (lag == 6, "the edges are written out for six steps");
        fillPair<0> (running, samples, produce);
        fillPair<2> (running, samples, produce);
        fillPair<4> (running, samples, produce);

        for (int t = lag; t < count; t += 2)
        {
            produce (t);
            const auto y = step (running, samples[t]);
            consume (t - lag, y, step (running, samples[t + 1]));
        }

        drainPair<0> (running, count, consume);
        drainPair<2> (running, count, consume);
        drainPair<4> (running, count, consume);
    }

    for (int q = 0; q < quads; ++q)
    {
        states.z1[q] = snappedToZero (running.z1[q]);
        states.z2[q] = snappedToZero (running.z2[q]);
    }
}

// Steps sections lowest to highest once: the first on x, each other one on
// what the one before it gave last (the curve between the first two). The
// others stand still: quads wholly outside are not stepped, and a quad half
// inside keeps its other half's states. Masked, only the active lanes move.
template <int lowest, int highest, bool masked>
Pair TapeSaturation::Wavefront::step (States& running, Pair x, const Lanes* active) const noexcept
{
    const auto shaped = TapeSaturation::shaper (running.out[0]);
    const Quad in[quads] = { join (Quad { 0.0f, 0.0f, x[0], x[1] }, shaped), join (running.out[0], running.out[1]),
                             join (running.out[1], running.out[2]), join (running.out[2], running.out[3]) };

    for (int q = lowest / 2; q <= highest / 2; ++q)
    {
        const auto y = (in[q] * b0[q]) + running.z1[q];
        const auto n1 = (in[q] * b1[q]) - (y * a1[q]) + running.z2[q];
        const auto n2 = (in[q] * b2[q]) - (y * a2[q]);

        if constexpr (masked)
        {
            running.z1[q] = active[q] ? n1 : running.z1[q];
            running.z2[q] = active[q] ? n2 : running.z2[q];
        }
        else if (2 * q < lowest)
        {
            running.z1[q] = halves (running.z1[q], n1);
            running.z2[q] = halves (running.z2[q], n2);
        }
        else if (2 * q + 1 > highest)
        {
            running.z1[q] = halves (n1, running.z1[q]);
            running.z2[q] = halves (n2, running.z2[q]);
        }
        else
        {
            running.z1[q] = n1;
            running.z2[q] = n2;
        }

        running.out[q] = y;
    }

    return Pair { running.out[quads - 1][0], running.out[quads - 1][1] };
}

// A step of a short span, where only the sections whose sample t - k lies
// inside it move.
Pair TapeSaturation::Wavefront::maskedStep (States& running, Pair x, int count, int t) const noexcept
{
    Lanes active[quads];

    for (int q = 0; q < quads; ++q)
    {
        const auto sample = t - Lanes { 2 * q, 2 * q, 2 * q + 1, 2 * q + 1 };
        active[q] = (sample >= 0) & (sample < count);
    }

    return step<0, lastLaneSection, true> (running, x, active);
}

// Steps t and t + 1 of a span at least lag long: sections 0 to t have a sample.
template <int t, typename Produce>
void TapeSaturation::Wavefront::fillPair (States& running, const Pair* samples, Produce& produce) const noexcept
{
    produce (t);
    step<0, t> (running, samples[t]);
    step<0, t + 1> (running, samples[t + 1]);
}

// Steps count + d and count + d + 1 of a span at least lag long: sections
// above d are still behind, and the last gives sample count + d - lag.
template <int d, typename Consume>
void TapeSaturation::Wavefront::drainPair (States& running, int count, Consume& consume) const noexcept
{
    const auto y = step<d + 1> (running, Pair {});
    consume (count + d - lag, y, step<d + 2> (running, Pair {}));
}

void TapeSaturation::prepare (const juce::dsp::ProcessSpec& spec)
{
    oversampler.reset();
    const auto overRate = 2.0 * spec.sampleRate;

    StereoSection bandPass, lowShelf, highShelf;
    std::array<StereoSection, lowPassOrder / 2> lowPass22k;
    design (bandPass, Coefficients::makeBandPass (overRate, bandPassHz, bandPassQ));

    const auto butterworth = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (
        belowNyquist (lowPassHz, overRate), overRate, lowPassOrder);
    jassert (butterworth.size() == (int) lowPass22k.size());

    for (size_t i = 0; i < lowPass22k.size(); ++i)
        design (lowPass22k[i], butterworth[(int) i]);

    design (lowShelf, Coefficients::makeLowShelf (overRate, lowShelfHz, lowShelfQ, lowShelfGain));
    design (highShelf, Coefficients::makeHighShelf (overRate, highShelfHz, highShelfQ, highShelfGain));
    shapedPath.load ({ &bandPass, &lowPass22k[0], &lowPass22k[1], &lowPass22k[2], &lowPass22k[3], &lowShelf, &highShelf });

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

    shapedPath.run (up, 2 * n, upSample, mixAndDown);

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
