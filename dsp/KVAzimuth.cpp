#include "KVAzimuth.h"

#include "NoDenormals.h"
#include "Ring.h"
#include "TapeFilters.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace
{
    constexpr float shelfFrequencyHz = 1000.0f;
    constexpr float shelfQ = 0.5f;
    constexpr float shelfRangeDb = 13.0f;
    constexpr float lowPassSpanHz = 15000.0f;
    constexpr float lowPassFloorHz = 5000.0f;
    const float lowPassResonance = (float) (1.0 / std::sqrt (2.0));
    constexpr float leftCutoffOffset = 0.34f;
    constexpr float rightCutoffOffset = 0.6f;
    constexpr float fixedCut = 0.8912509f; // -1 dB
    constexpr int amountRampSamples = 16;

    // Below about 30 kHz the left cutoff would pass half the sample rate,
    // where the filter's tangent turns negative and the filter unstable.
    constexpr double highestCutoffPerSampleRate = 0.49;

    constexpr float delayWanderHz = 2.0f;
    constexpr float filterWanderHz = 4.0f;
    constexpr float filterGlideSmoothing = 1.0f; // glides take the whole hold

    // "Azimuth X", after its skew, moves the filter modulation's centre and
    // spread and the low-pass amount in proportion; the amount is full from 0.2.
    constexpr float filterCentrePerX = -0.2f;
    constexpr float filterSpreadPerX = 0.1f;
    constexpr float amountPerX = 5.0f;

    // The longest lag R = sample rate / 277 (about 3.6 ms), wandering by up
    // to R / 7 either way.
    constexpr float samplesPerDelayUnit = 277.0f;
    constexpr float lagSpreadDivisor = 7.0f;

    // Shelf outputs a sleeping low-pass keeps for its wake: its slowest
    // decay (5 kHz at 192 kHz) falls far below the last float place. A
    // power of two, so that a position wraps with a mask.
    constexpr int lowPassMemorySamples = 256;
    static_assert (juce::isPowerOfTwo (lowPassMemorySamples));

    // Far more than the widest lag needs.
    constexpr double delayLineSeconds = 1.0;

    // juce::FloatVectorOperations::findMinAndMax (for values that are not
    // NaN) with four running pairs instead of one, so that successive
    // vectors need not wait for each other.
    juce::Range<float> rangeOf (const float* values, int numValues) noexcept
    {
#if JUCE_USE_SSE_INTRINSICS
        if (numValues >= 16)
        {
            __m128 lowest[4], highest[4];

            for (int k = 0; k < 4; ++k)
                lowest[k] = highest[k] = _mm_loadu_ps (values + 4 * k);

            int i = 16;

            for (; i + 16 <= numValues; i += 16)
            {
                for (int k = 0; k < 4; ++k)
                {
                    const auto v = _mm_loadu_ps (values + i + 4 * k);
                    lowest[k] = _mm_min_ps (lowest[k], v);
                    highest[k] = _mm_max_ps (highest[k], v);
                }
            }

            alignas (16) float low[4], high[4];
            _mm_store_ps (low, _mm_min_ps (_mm_min_ps (lowest[0], lowest[1]), _mm_min_ps (lowest[2], lowest[3])));
            _mm_store_ps (high, _mm_max_ps (_mm_max_ps (highest[0], highest[1]), _mm_max_ps (highest[2], highest[3])));
            auto result = juce::Range<float>::findMinAndMax (low, 4).getUnionWith (juce::Range<float>::findMinAndMax (high, 4));

            for (; i < numValues; ++i)
                result = result.getUnionWith (values[i]);

            return result;
        }
#endif

        return juce::FloatVectorOperations::findMinAndMax (values, numValues);
    }

    // Whether every value compares equal to value (NaN never does): the held
    // checks, cheaper than a range, inlined as they run four times a block.
    forcedinline bool allEqualTo (const float* values, int numValues, float value) noexcept
    {
        int i = 0;

#if JUCE_USE_SSE_INTRINSICS
        const auto wanted = _mm_set1_ps (value);
        auto equal = _mm_cmpeq_ps (wanted, wanted);

        for (; i + 16 <= numValues; i += 16)
        {
            const auto low = _mm_and_ps (_mm_cmpeq_ps (_mm_loadu_ps (values + i), wanted), _mm_cmpeq_ps (_mm_loadu_ps (values + i + 4), wanted));
            const auto high = _mm_and_ps (_mm_cmpeq_ps (_mm_loadu_ps (values + i + 8), wanted), _mm_cmpeq_ps (_mm_loadu_ps (values + i + 12), wanted));
            equal = _mm_and_ps (equal, _mm_and_ps (low, high));
        }

        for (; i + 4 <= numValues; i += 4)
            equal = _mm_and_ps (equal, _mm_cmpeq_ps (_mm_loadu_ps (values + i), wanted));

        if (_mm_movemask_ps (equal) != 0xf)
            return false;
#endif

        for (; i < numValues; ++i)
            if (! (values[i] == value))
                return false;

        return true;
    }

    // The lag of the channel that does not wander, whatever "Azimuth Y" is.
    constexpr int restingLagSamples = 1;

    juce::NormalisableRange<float> rangeWithCentre (float centre)
    {
        juce::NormalisableRange<float> range (0.0f, 1.0f);
        range.setSkewForCentre (centre);
        return range;
    }

    // Skewed 0..1 ranges: the filter depth, and the lag's centre and spread.
    const auto filterDepthRange = rangeWithCentre (0.6f);
    const auto lagCentreRange = rangeWithCentre (0.04f);
    const auto lagSpreadRange = rangeWithCentre (0.08f);
}

//==============================================================================
void KVAzimuth::LagrangeDelay::prepare (int maximumDelayInSamples)
{
    totalSize = juce::jmax (4, maximumDelayInSamples + 1);

    for (auto& channel : data)
        channel.assign ((size_t) totalSize, 0.0f);

    writePosition = {};
    delayInt = 0;
    delayFrac = 0.0f;
}

inline void KVAzimuth::LagrangeDelay::write (int channel, const float* samples, int numSamples) noexcept
{
    // The write position is the newest sample's: the block goes in after it.
    auto& position = writePosition[(size_t) channel];
    Ring::write (data[(size_t) channel].data(), totalSize, position + 1, samples, numSamples);
    position = Ring::wrap (position + numSamples, totalSize);
}

// Small enough to join process: the per-block part of a resting line.
inline void KVAzimuth::LagrangeDelay::readAtFixedDelay (int channel, float* samples, int numSamples, float gain) const noexcept
{
    // The line holds the whole block already; sample i is the newest tap
    // of output i, counted back from the block's first sample.
    const auto firstNewest = wrap (writePosition[(size_t) channel] - numSamples + 1 - delayInt);

    // Most blocks are one run clear of the ring's first places and its end,
    // and a whole-sample delay reads one tap (the other weights are exactly
    // 0): the newest at fraction 0, the one before at fraction 1.
    if ((delayFrac == 0.0f || delayFrac == 1.0f) && firstNewest >= 3 && firstNewest <= totalSize - numSamples)
        juce::FloatVectorOperations::multiply (samples, data[(size_t) channel].data() + firstNewest - (int) delayFrac, gain, numSamples);
    else
        readRunsAtFixedDelay (channel, samples, numSamples, gain, firstNewest);
}

void KVAzimuth::LagrangeDelay::readRunsAtFixedDelay (int channel, float* samples, int numSamples, float gain, int firstNewest) const noexcept
{
    const auto* ring = data[(size_t) channel].data();
    const auto whole = delayFrac == 0.0f ? 0 : delayFrac == 1.0f ? 1
                                                                 : -1;

    for (int start = 0; start < numSamples;)
    {
        // A run whose taps (three older than the newest) stay inside the ring.
        auto newest = firstNewest + start;
        newest = newest >= totalSize ? newest - totalSize : newest;

        if (newest < 3)
        {
            samples[start] = interpolate (ring[newest], ring[wrap (newest - 1)], ring[wrap (newest - 2)], ring[wrap (newest - 3)]) * gain;
            ++start;
            continue;
        }

        const auto run = juce::jmin (numSamples - start, totalSize - newest);
        const auto* taps = ring + newest;
        auto* out = samples + start;

        if (whole >= 0)
        {
            for (int i = 0; i < run; ++i)
                out[i] = taps[i - whole] * gain;
        }
        else
        {
            const auto c = weights();
            const auto f = delayFrac;

            for (int i = 0; i < run; ++i)
                out[i] = (taps[i] * c[0] + f * (taps[i - 1] * c[1] + taps[i - 2] * c[2] + taps[i - 3] * c[3])) * gain;
        }

        start += run;
    }
}

int KVAzimuth::LagrangeDelay::readFourAtATime (const float* ring, int last, float* samples, const float* delays, int numSamples, float gain) noexcept
{
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    // popSample's steps for four samples at once, lane by lane the same
    // arithmetic; the four taps of each sample come in one load.
    const auto zero = _mm_setzero_ps();
    const auto one = _mm_set1_ps (1.0f);
    const auto two = _mm_set1_ps (2.0f);
    const auto three = _mm_set1_ps (3.0f);
    const auto half = _mm_set1_ps (0.5f);
    const auto six = _mm_set1_ps (6.0f);
    const auto sign = _mm_set1_ps (-0.0f);
    const auto longest = _mm_set1_ps ((float) (totalSize - 1));
    const auto size = _mm_set1_epi32 (totalSize);

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto delay = _mm_loadu_ps (delays + i);

        // A negative (or NaN) delay keeps the line's previous one: one at a time.
        if (_mm_movemask_ps (_mm_cmpnge_ps (delay, zero)) != 0)
            break;

        // setDelay: the delay is at least 0 here, so the clamp is a minimum.
        const auto clamped = _mm_min_ps (delay, longest);
        auto whole = _mm_cvttps_epi32 (clamped);
        auto fraction = _mm_sub_ps (clamped, _mm_cvtepi32_ps (whole));
        const auto centre = _mm_cmpgt_epi32 (whole, _mm_setzero_si128());
        fraction = _mm_add_ps (fraction, _mm_and_ps (_mm_castsi128_ps (centre), one));
        whole = _mm_add_epi32 (whole, centre);

        const auto newest = last - (numSamples - 1 - i);
        auto index = _mm_sub_epi32 (_mm_setr_epi32 (newest, newest + 1, newest + 2, newest + 3), whole);
        index = _mm_add_epi32 (index, _mm_and_si128 (_mm_cmplt_epi32 (index, _mm_setzero_si128()), size));

        alignas (16) int indices[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (indices), index);
        __m128 taps[4]; // oldest first

        for (int j = 0; j < 4; ++j)
        {
            const auto newestTap = indices[j];
            taps[j] = newestTap >= 3 ? _mm_loadu_ps (ring + newestTap - 3)
                                     : _mm_setr_ps (ring[wrap (newestTap - 3)], ring[wrap (newestTap - 2)], ring[wrap (newestTap - 1)], ring[newestTap]);
        }

        _MM_TRANSPOSE4_PS (taps[0], taps[1], taps[2], taps[3]);

        // weights() and interpolate(), term for term.
        const auto d1 = _mm_sub_ps (fraction, one);
        const auto d2 = _mm_sub_ps (fraction, two);
        const auto d3 = _mm_sub_ps (fraction, three);
        const auto minusD1 = _mm_xor_ps (d1, sign);
        const auto c0 = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (minusD1, d2), d3), six);
        const auto c1 = _mm_mul_ps (_mm_mul_ps (d2, d3), half);
        const auto c2 = _mm_mul_ps (_mm_mul_ps (minusD1, d3), half);
        const auto c3 = _mm_div_ps (_mm_mul_ps (d1, d2), six);

        const auto older = _mm_add_ps (_mm_add_ps (_mm_mul_ps (taps[2], c1), _mm_mul_ps (taps[1], c2)), _mm_mul_ps (taps[0], c3));
        const auto value = _mm_add_ps (_mm_mul_ps (taps[3], c0), _mm_mul_ps (fraction, older));
        _mm_storeu_ps (samples + i, _mm_mul_ps (value, _mm_set1_ps (gain)));
    }

    // The line keeps the last delay read, as popSample leaves it.
    if (i > 0)
        setDelay (delays[i - 1]);
#else
    juce::ignoreUnused (ring, last, samples, delays, numSamples, gain);
#endif

    return i;
}

void KVAzimuth::LagrangeDelay::process (int channel, float* samples, const float* delays, int numSamples, float gain) noexcept
{
    if (numSamples <= 0)
        return;

    // At rest the delay holds, and the block comes out at that one delay.
    // Writing the block before reading it is exact while no write of the
    // block reaches a tap it reads: block plus delay well inside the ring.
    const auto delay = delays[0];

    if (delay >= 0.0f && delay + 4.0f + (float) numSamples < (float) totalSize && allEqualTo (delays, numSamples, delay))
    {
        write (channel, samples, numSamples);
        setDelay (delay);
        readAtFixedDelay (channel, samples, numSamples, gain);
        return;
    }

    processWandering (channel, samples, delays, numSamples, gain);
}

void KVAzimuth::LagrangeDelay::processWandering (int channel, float* samples, const float* delays, int numSamples, float gain) noexcept
{
    // As process says: the block is written first only while it fits.
    if (rangeOf (delays, numSamples).getEnd() + 4.0f + (float) numSamples >= (float) totalSize)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            pushSample (channel, samples[i]);
            samples[i] = popSample (channel, delays[i]) * gain;
        }

        return;
    }

    write (channel, samples, numSamples);

    const auto* ring = data[(size_t) channel].data();
    const auto last = writePosition[(size_t) channel];
    int i = readFourAtATime (ring, last, samples, delays, numSamples, gain);

    for (; i < numSamples; ++i)
    {
        if (delays[i] >= 0.0f)
            setDelay (delays[i]);

        auto index1 = last - (numSamples - 1 - i) - delayInt;
        index1 = index1 < 0 ? index1 + totalSize : index1;

        samples[i] = (index1 >= 3 ? interpolate (ring[index1], ring[index1 - 1], ring[index1 - 2], ring[index1 - 3])
                                  : interpolate (ring[index1], ring[wrap (index1 - 1)], ring[wrap (index1 - 2)], ring[wrap (index1 - 3)]))
                     * gain;
    }
}

//==============================================================================
namespace
{
#if JUCE_USE_SSE_INTRINSICS
    constexpr double factorial (int n)
    {
        return n <= 1 ? 1.0 : n * factorial (n - 1);
    }

    // Taylor coefficients of e^r to r^9, highest power first.
    constexpr double exponentialSeries[] = { 1 / factorial (9), 1 / factorial (8), 1 / factorial (7), 1 / factorial (6),
                                             1 / factorial (5), 1 / factorial (4), 1 / factorial (3), 1 / factorial (2), 1.0, 1.0 };

    // tan x = x + x z P(z) / Q(z), z = x^2, |x| <= pi / 4, to within 5e-16
    // (a rational minimax form; Q is monic), highest power first.
    constexpr double tangentP[] = { -1.30936939181383777646e4, 1.15351664838587416140e6, -1.79565251976484877988e7 };
    constexpr double tangentQ[] = { 1.36812963470692954678e4, -1.32089234440210967447e6, 2.50083801823357915839e7,
                                    -5.38695755929454629881e7 };

    // e^t to within 1e-11 (|t| < 700): 2^k e^r with |r| <= ln 2 / 2.
    __m128d exponential (__m128d t)
    {
        const auto log2e = _mm_set1_pd (1.4426950408889634);
        const auto ln2High = _mm_set1_pd (6.93147180369123816490e-01);
        const auto ln2Low = _mm_set1_pd (1.90821492927058770002e-10);

        t = _mm_min_pd (_mm_max_pd (t, _mm_set1_pd (-700.0)), _mm_set1_pd (700.0));
        const auto k32 = _mm_cvtpd_epi32 (_mm_mul_pd (t, log2e)); // rounds to nearest
        const auto k = _mm_cvtepi32_pd (k32);
        const auto r = _mm_sub_pd (_mm_sub_pd (t, _mm_mul_pd (k, ln2High)), _mm_mul_pd (k, ln2Low));

        auto p = _mm_set1_pd (exponentialSeries[0]);

        for (size_t j = 1; j < std::size (exponentialSeries); ++j)
            p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (exponentialSeries[j]));

        const auto exponent = _mm_slli_epi64 (_mm_add_epi64 (_mm_unpacklo_epi32 (k32, _mm_srai_epi32 (k32, 31)),
                                                             _mm_set1_epi64x (1023)),
                                              52);
        return _mm_mul_pd (p, _mm_castsi128_pd (exponent));
    }

    // tan x for 0 < x < pi / 2, through the co-angle above pi / 4: one
    // rational form and one division.
    __m128d tangent (__m128d x)
    {
        const auto halfPiHigh = _mm_set1_pd (1.57079632679489655800e+00);
        const auto halfPiLow = _mm_set1_pd (6.12323399573676603587e-17);
        const auto above = _mm_cmpgt_pd (x, _mm_set1_pd (0.78539816339744830962));
        const auto coAngle = _mm_add_pd (_mm_sub_pd (halfPiHigh, x), halfPiLow);
        const auto angle = _mm_or_pd (_mm_and_pd (above, coAngle), _mm_andnot_pd (above, x));
        const auto z = _mm_mul_pd (angle, angle);

        auto p = _mm_set1_pd (tangentP[0]);
        auto q = _mm_add_pd (z, _mm_set1_pd (tangentQ[0]));

        for (size_t j = 1; j < std::size (tangentP); ++j)
            p = _mm_add_pd (_mm_mul_pd (p, z), _mm_set1_pd (tangentP[j]));

        for (size_t j = 1; j < std::size (tangentQ); ++j)
            q = _mm_add_pd (_mm_mul_pd (q, z), _mm_set1_pd (tangentQ[j]));

        // tan of the angle is num / q; above pi / 4 the wanted one is its inverse.
        const auto num = _mm_mul_pd (angle, _mm_add_pd (q, _mm_mul_pd (z, p)));
        const auto numerator = _mm_or_pd (_mm_and_pd (above, q), _mm_andnot_pd (above, num));
        const auto denominator = _mm_or_pd (_mm_and_pd (above, num), _mm_andnot_pd (above, q));
        return _mm_div_pd (numerator, denominator);
    }

    // The two lanes (positive) rounded to float, and a bit for each lane that
    // lies so near the midpoint between two floats that a library function's
    // own last-place error (below tolerance, relative) could round it the
    // other way: those lanes must be worked out by the library itself. The
    // test reads the 29 bits the rounding drops: the midpoint is 1 << 28, and
    // a relative error e moves them by less than e * 2^53.
    __m128 toFloat (__m128d v, double tolerance, int& nearMidpoint)
    {
        const auto reach = (int) (tolerance * 0x1p53) + 1;
        const auto dropped = _mm_and_si128 (_mm_castpd_si128 (v), _mm_set1_epi64x (0x1fffffff));
        const auto offset = _mm_sub_epi32 (dropped, _mm_set1_epi32 ((1 << 28) - reach));
        const auto near = _mm_and_si128 (_mm_cmpgt_epi32 (offset, _mm_set1_epi32 (-1)),
                                         _mm_cmplt_epi32 (offset, _mm_set1_epi32 (2 * reach + 1)));

        // The dropped bits sit in each lane's low half.
        const auto mask = _mm_movemask_ps (_mm_castsi128_ps (near));
        nearMidpoint = (mask & 1) | (mask >> 1 & 2);
        return _mm_cvtpd_ps (v);
    }

    // The library's power of ten (glibc's differs from the correctly rounded
    // one within about 1e-10) and tangent (within a double's last place).
    constexpr double powerTolerance = 1.0e-9;
    constexpr double tangentTolerance = 1.0e-12;

    __m128 select (__m128 condition, __m128 whenTrue, __m128 whenFalse)
    {
        return _mm_or_ps (_mm_and_ps (condition, whenTrue), _mm_andnot_ps (condition, whenFalse));
    }
#endif
}

//==============================================================================
void KVAzimuth::ChannelFilter::prepare (double newSampleRate, int maximumBlockSize)
{
    // Block designs go four at a time.
    designs.resize ((size_t) ((juce::jmax (1, maximumBlockSize) + 3) & ~3));
    scratch.resize (4 * designs.size());

    sampleRate = newSampleRate;

    // The shelf corner never moves: its trigonometry is done once here, with
    // the same single-precision steps as the framework's shelf design.
    // Dividing by Q = 0.5 is exact, so sin / Q * sqrt A equals its
    // sin * sqrt A / Q bit for bit.
    const auto omega = (2 * juce::MathConstants<float>::pi * shelfFrequencyHz) / (float) sampleRate;
    shelfCos = std::cos (omega);
    shelfTwoSin = std::sin (omega) / shelfQ;

    shelfState1 = shelfState2 = 0.0f;
    lowPassState1 = lowPassState2 = 0.0f;
    lowPassR2 = (float) (1.0 / (double) lowPassResonance);

    maximumCutoff = (float) (highestCutoffPerSampleRate * sampleRate);
    design = makeDesign (0.0f, 0.0f);
    designedModulation = designedOffset = 0.0f;
    held = false;

    // Long enough for the slowest low-pass to forget its start at any rate.
    recentShelved.assign ((size_t) lowPassMemorySamples, 0.0f);
    recentG.assign ((size_t) lowPassMemorySamples, design.g);
    recentH.assign ((size_t) lowPassMemorySamples, design.h);
    recentPosition = 0;
    heldSamples = 0;
    lowPassAsleep = false;
}

void KVAzimuth::ChannelFilter::designBlock (const float* o, float cutoffOffset, int numSamples) noexcept
{
    jassert (numSamples <= (int) designs.size());

    if (numSamples <= 0)
        return;

    held = cutoffOffset == designedOffset && allEqualTo (o, numSamples, designedModulation);

    if (held)
        return;

    designRun (o, cutoffOffset, numSamples);
    design = designs[(size_t) numSamples - 1];
    designedModulation = o[numSamples - 1];
    designedOffset = cutoffOffset;
}

KVAzimuth::ChannelFilter::Design KVAzimuth::ChannelFilter::makeDesign (float o, float cutoffOffset) const noexcept
{
    Design d;

    // High shelf (cookbook design, normalised by a0) with gain 13·o dB.
    const auto gain = juce::Decibels::decibelsToGain (shelfRangeDb * o);
    const auto A = juce::jmax (0.0f, std::sqrt (gain));
    const auto aMinus1 = A - 1.0f;
    const auto aPlus1 = A + 1.0f;
    const auto beta = shelfTwoSin * std::sqrt (A);
    const auto aMinus1TimesCos = aMinus1 * shelfCos;

    const auto a0 = aPlus1 - aMinus1TimesCos + beta;
    const auto a0Inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;

    d.b0 = (A * (aPlus1 + aMinus1TimesCos + beta)) * a0Inv;
    d.b1 = (A * -2.0f * (aMinus1 + aPlus1 * shelfCos)) * a0Inv;
    d.b2 = (A * (aPlus1 + aMinus1TimesCos - beta)) * a0Inv;
    d.a1 = (2.0f * (aMinus1 - aPlus1 * shelfCos)) * a0Inv;
    d.a2 = (aPlus1 - aMinus1TimesCos - beta) * a0Inv;

    // Low-pass: g = tan (pi fc / fs) in double, then the damping term.
    const auto cutoff = juce::jlimit (1.0f, maximumCutoff, (o + 1.0f - cutoffOffset) * lowPassSpanHz + lowPassFloorHz);
    d.g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    d.h = (float) (1.0 / (1.0 + lowPassR2 * d.g + d.g * d.g));
    return d;
}

void KVAzimuth::ChannelFilter::designRun (const float* o, float cutoffOffset, int numSamples) noexcept
{
#if JUCE_USE_SSE_INTRINSICS
    // The same steps as makeDesign, four samples at a time, to the same
    // bits. The library's power of ten and tangent give way to series
    // evaluated in double and rounded once; the rare values that lie too
    // near a rounding midpoint to be sure of are left to the library.
    const auto zero = _mm_setzero_ps();
    const auto one = _mm_set1_ps (1.0f);
    const auto cosine = _mm_set1_ps (shelfCos);
    const auto twoSine = _mm_set1_ps (shelfTwoSin);
    const auto offset = _mm_set1_ps (cutoffOffset);
    const auto r2 = _mm_set1_ps (lowPassR2);
    const auto piOverRate = _mm_set1_pd (juce::MathConstants<double>::pi / sampleRate);
    const auto ln10 = _mm_set1_pd (2.302585092994045684);

    // Three passes, each short enough for the processor to overlap the long
    // series of successive samples: the shelf gains, the low-pass terms,
    // then the shelf coefficients.
    const auto padded = (numSamples + 3) & ~3;
    auto* modulation = scratch.data();
    auto* gains = modulation + designs.size();
    auto* tangents = gains + designs.size();
    auto* dampings = tangents + designs.size();

    std::copy (o, o + numSamples, modulation);
    std::fill (modulation + numSamples, modulation + padded, o[numSamples - 1]);

    for (int start = 0; start < padded; start += 4)
    {
        // decibelsToGain: 10^(dB / 20) above its -100 dB floor, else 0.
        const auto decibels = _mm_mul_ps (_mm_set1_ps (shelfRangeDb), _mm_loadu_ps (modulation + start));
        const auto exponent = _mm_mul_ps (decibels, _mm_set1_ps (0.05f));
        int nearLow, nearHigh;
        const auto powerLow = toFloat (exponential (_mm_mul_pd (_mm_cvtps_pd (exponent), ln10)), powerTolerance, nearLow);
        const auto powerHigh = toFloat (exponential (_mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (exponent, exponent)), ln10)),
                                        powerTolerance, nearHigh);
        _mm_storeu_ps (gains + start, _mm_and_ps (_mm_cmpgt_ps (decibels, _mm_set1_ps (-100.0f)), _mm_movelh_ps (powerLow, powerHigh)));

        if ((nearLow | nearHigh) != 0)
            for (int j = 0; j < 4; ++j)
                if (((nearLow | (nearHigh << 2)) >> j & 1) != 0)
                    gains[start + j] = juce::Decibels::decibelsToGain (shelfRangeDb * modulation[start + j]);
    }

    for (int start = 0; start < padded; start += 4)
    {
        // jlimit (1, maximum, cutoff): the lower bound first, as it does.
        const auto m = _mm_loadu_ps (modulation + start);
        const auto unclamped = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_add_ps (m, one), offset), _mm_set1_ps (lowPassSpanHz)),
                                           _mm_set1_ps (lowPassFloorHz));
        const auto cutoff = select (_mm_cmplt_ps (unclamped, one), one,
                                    select (_mm_cmplt_ps (_mm_set1_ps (maximumCutoff), unclamped), _mm_set1_ps (maximumCutoff), unclamped));

        // pi / rate as one factor is a double's last place or two off the
        // library's angle: far inside the tangent's tolerance.
        const auto angleLow = _mm_mul_pd (_mm_cvtps_pd (cutoff), piOverRate);
        const auto angleHigh = _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (cutoff, cutoff)), piOverRate);
        int nearLow, nearHigh;
        const auto tanLow = toFloat (tangent (angleLow), tangentTolerance, nearLow);
        const auto tanHigh = toFloat (tangent (angleHigh), tangentTolerance, nearHigh);
        auto g = _mm_movelh_ps (tanLow, tanHigh);

        if ((nearLow | nearHigh) != 0)
        {
            float cutoffs[4], exact[4];
            _mm_storeu_ps (cutoffs, cutoff);
            _mm_storeu_ps (exact, g);

            for (int j = 0; j < 4; ++j)
                if (((nearLow | (nearHigh << 2)) >> j & 1) != 0)
                    exact[j] = (float) std::tan (juce::MathConstants<double>::pi * cutoffs[j] / sampleRate);

            g = _mm_loadu_ps (exact);
        }

        // 1 / (1 + r2 g + g g), the products in single precision.
        const auto r2g = _mm_mul_ps (r2, g);
        const auto gg = _mm_mul_ps (g, g);
        const auto onePd = _mm_set1_pd (1.0);
        const auto hLow = _mm_div_pd (onePd, _mm_add_pd (_mm_add_pd (onePd, _mm_cvtps_pd (r2g)), _mm_cvtps_pd (gg)));
        const auto hHigh = _mm_div_pd (onePd, _mm_add_pd (_mm_add_pd (onePd, _mm_cvtps_pd (_mm_movehl_ps (r2g, r2g))),
                                                          _mm_cvtps_pd (_mm_movehl_ps (gg, gg))));
        _mm_storeu_ps (tangents + start, g);
        _mm_storeu_ps (dampings + start, _mm_movelh_ps (_mm_cvtpd_ps (hLow), _mm_cvtpd_ps (hHigh)));
    }

    for (int start = 0; start < padded; start += 4)
    {
        const auto A = _mm_max_ps (zero, _mm_sqrt_ps (_mm_loadu_ps (gains + start)));
        const auto aMinus1 = _mm_sub_ps (A, one);
        const auto aPlus1 = _mm_add_ps (A, one);
        const auto beta = _mm_mul_ps (twoSine, _mm_sqrt_ps (A));
        const auto aMinus1TimesCos = _mm_mul_ps (aMinus1, cosine);
        const auto aPlus1TimesCos = _mm_mul_ps (aPlus1, cosine);

        const auto a0 = _mm_add_ps (_mm_sub_ps (aPlus1, aMinus1TimesCos), beta);
        const auto a0Inv = _mm_and_ps (_mm_cmpneq_ps (a0, zero), _mm_div_ps (one, a0));

        auto b0 = _mm_mul_ps (_mm_mul_ps (A, _mm_add_ps (_mm_add_ps (aPlus1, aMinus1TimesCos), beta)), a0Inv);
        auto b1 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (A, _mm_set1_ps (-2.0f)), _mm_add_ps (aMinus1, aPlus1TimesCos)), a0Inv);
        auto b2 = _mm_mul_ps (_mm_mul_ps (A, _mm_sub_ps (_mm_add_ps (aPlus1, aMinus1TimesCos), beta)), a0Inv);
        auto a1 = _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (2.0f), _mm_sub_ps (aMinus1, aPlus1TimesCos)), a0Inv);
        auto a2 = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (aPlus1, aMinus1TimesCos), beta), a0Inv);
        auto g = _mm_loadu_ps (tangents + start);
        auto h = _mm_loadu_ps (dampings + start);
        auto spare = _mm_setzero_ps();

        // Four records of eight floats each: the fields, sample by sample.
        _MM_TRANSPOSE4_PS (b0, b1, b2, a1);
        _MM_TRANSPOSE4_PS (a2, g, h, spare);
        auto* record = reinterpret_cast<float*> (designs.data() + start);
        _mm_store_ps (record, b0);
        _mm_store_ps (record + 4, a2);
        _mm_store_ps (record + 8, b1);
        _mm_store_ps (record + 12, g);
        _mm_store_ps (record + 16, b2);
        _mm_store_ps (record + 20, h);
        _mm_store_ps (record + 24, a1);
        _mm_store_ps (record + 28, spare);
    }
#else
    for (int i = 0; i < numSamples; ++i)
        designs[(size_t) i] = makeDesign (o[i], cutoffOffset);
#endif
}

void KVAzimuth::ChannelFilter::shelveHeldPair (ChannelFilter& left, ChannelFilter& right, float* leftSamples, float* rightSamples, int numSamples) noexcept
{
    using Pair = TapeFilters::Pair;
    const auto& l = left.design;
    const auto& r = right.design;
    const Pair b0 { l.b0, r.b0 }, b1 { l.b1, r.b1 }, b2 { l.b2, r.b2 }, a1 { l.a1, r.a1 }, a2 { l.a2, r.a2 };
    Pair state1 { left.shelfState1, right.shelfState1 }, state2 { left.shelfState2, right.shelfState2 };

    const auto shelve = [&] (int i) {
        const Pair x { leftSamples[i], rightSamples[i] };
        const auto shelved = b0 * x + state1;
        state1 = b1 * x - a1 * shelved + state2;
        state2 = b2 * x - a2 * shelved;
        leftSamples[i] = shelved[0];
        rightSamples[i] = shelved[1];
        return shelved;
    };

    // The latest samples go straight into the rings: while each step waits
    // for the one before, the extra stores cost nothing.
    const auto kept = juce::jmin (lowPassMemorySamples, numSamples);
    int i = 0;

    for (; i < numSamples - kept; ++i)
        shelve (i);

    auto* leftRing = left.recentShelved.data();
    auto* rightRing = right.recentShelved.data();
    auto leftSlot = left.recentPosition, rightSlot = right.recentPosition;

    while (i < numSamples)
    {
        // A run in which neither ring wraps.
        const auto run = juce::jmin (numSamples - i, lowPassMemorySamples - leftSlot, lowPassMemorySamples - rightSlot);
        const auto leftOffset = leftSlot - i, rightOffset = rightSlot - i;

        for (const auto end = i + run; i < end; ++i)
        {
            const auto shelved = shelve (i);
            leftRing[i + leftOffset] = shelved[0];
            rightRing[i + rightOffset] = shelved[1];
        }

        leftSlot = (leftSlot + run) & (lowPassMemorySamples - 1);
        rightSlot = (rightSlot + run) & (lowPassMemorySamples - 1);
    }

    left.shelfState1 = state1[0];
    left.shelfState2 = state2[0];
    right.shelfState1 = state1[1];
    right.shelfState2 = state2[1];

    left.keepTermsForLowPass (&l, 0, numSamples);
    right.keepTermsForLowPass (&r, 0, numSamples);
}

void KVAzimuth::ChannelFilter::processPair (ChannelFilter& left, ChannelFilter& right, float* leftSamples, float* rightSamples,
                                            const Design* leftDesigns, int leftStep, const Design* rightDesigns, int rightStep,
                                            Amount& amount, int numSamples) noexcept
{
    auto ramp = amount;
    const auto leftR2 = left.lowPassR2, rightR2 = right.lowPassR2;
    auto leftShelf1 = left.shelfState1, leftShelf2 = left.shelfState2, leftLow1 = left.lowPassState1, leftLow2 = left.lowPassState2;
    auto rightShelf1 = right.shelfState1, rightShelf2 = right.shelfState2, rightLow1 = right.lowPassState1, rightLow2 = right.lowPassState2;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = ramp.getNextValue();
        leftSamples[i] = filterStep (leftSamples[i], a, leftDesigns[i * leftStep], leftR2, leftShelf1, leftShelf2, leftLow1, leftLow2);
        rightSamples[i] = filterStep (rightSamples[i], a, rightDesigns[i * rightStep], rightR2, rightShelf1, rightShelf2, rightLow1, rightLow2);
    }

    amount = ramp;
    left.shelfState1 = leftShelf1;
    left.shelfState2 = leftShelf2;
    left.lowPassState1 = leftLow1;
    left.lowPassState2 = leftLow2;
    right.shelfState1 = rightShelf1;
    right.shelfState2 = rightShelf2;
    right.lowPassState1 = rightLow1;
    right.lowPassState2 = rightLow2;
}

void KVAzimuth::ChannelFilter::keepForLowPass (const float* shelved, const Design* sampleDesigns, int step, int numSamples) noexcept
{
    // Only the latest samples, at most a ring's worth, are kept: in at most
    // two runs, the second from the ring's start.
    const auto count = juce::jmin (lowPassMemorySamples, numSamples);
    const auto firstRun = juce::jmin (count, lowPassMemorySamples - recentPosition);
    shelved += numSamples - count;

    std::copy (shelved, shelved + firstRun, recentShelved.data() + recentPosition);
    std::copy (shelved + firstRun, shelved + count, recentShelved.data());

    keepTermsForLowPass (sampleDesigns, step, numSamples);
}

void KVAzimuth::ChannelFilter::keepTermsForLowPass (const Design* sampleDesigns, int step, int numSamples) noexcept
{
    const auto size = lowPassMemorySamples;
    const auto count = juce::jmin (size, numSamples);
    const auto start = recentPosition;
    const auto firstRun = juce::jmin (count, size - start);
    sampleDesigns += (numSamples - count) * step;

    if (step != 0)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto slot = (size_t) (start + i < size ? start + i : start + i - size);
            recentG[slot] = sampleDesigns[i].g;
            recentH[slot] = sampleDesigns[i].h;
        }

        heldSamples = 0;
    }
    else
    {
        // A held design whose terms already fill the whole ring leaves them as they are.
        const auto sameTerms = sampleDesigns->g == heldG && sampleDesigns->h == heldH;

        if (! (sameTerms && heldSamples >= size))
        {
            const auto fill = [&] (std::vector<float>& terms, float value) {
                std::fill (terms.data() + start, terms.data() + start + firstRun, value);
                std::fill (terms.data(), terms.data() + count - firstRun, value);
            };

            fill (recentG, sampleDesigns->g);
            fill (recentH, sampleDesigns->h);
        }

        heldSamples = juce::jmin (size, (sameTerms ? heldSamples : 0) + numSamples);
    }

    heldG = sampleDesigns->g;
    heldH = sampleDesigns->h;
    recentPosition = start + count < size ? start + count : start + count - size;
    lowPassAsleep = true;
}

void KVAzimuth::ChannelFilter::wakeLowPass() noexcept
{
    lowPassState1 = lowPassState2 = 0.0f;
    const auto size = (int) recentShelved.size();
    auto d = design;

    for (int i = 0; i < size; ++i)
    {
        const auto slot = (size_t) ((recentPosition + i) % size);
        d.g = recentG[slot];
        d.h = recentH[slot];
        lowPass (recentShelved[slot], d);
    }

    lowPassAsleep = false;
}

//==============================================================================
KVAzimuth::KVAzimuth()
{
    delayOscillator.setFrequency (delayWanderHz);
    delayOscillator.setCentreAndSpread (0.0f, 0.0f);
    delayOscillator.setMode (KVOscillator::Mode::sCurve);

    filterOscillator.setFrequency (filterWanderHz);
    filterOscillator.setCentreAndSpread (0.0f, 0.0f);
    filterOscillator.setMode (KVOscillator::Mode::sCurve);
    filterOscillator.setSmoothing (filterGlideSmoothing);
}

void KVAzimuth::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    const auto blockSize = juce::jmax (1, maximumBlockSize);

    sampleRate = (float) newSampleRate;
    delayOscillator.prepare (sampleRate, 2);

    delayLine.prepare (juce::roundToInt (delayLineSeconds * newSampleRate));

    filterOscillator.prepare (sampleRate, 2);

    channelFilters.resize (2);

    for (auto& filter : channelFilters)
        filter.prepare (newSampleRate, blockSize);

    amount.reset (amountRampSamples);
    amount.setCurrentAndTargetValue (0.0f);

    modulation.setSize (2, blockSize);
}

int KVAzimuth::getLatencyInSamples() const
{
    return restingLagSamples;
}

void KVAzimuth::setAzimuthX (float value)
{
    azimuthX.store (value);
    azimuthXChanged.store (true);
}

void KVAzimuth::setAzimuthY (float value)
{
    azimuthY.store (value);
    azimuthYChanged.store (true);
}

void KVAzimuth::snapToTargets()
{
    applyPendingSettings();
    amount.setCurrentAndTargetValue (amount.getTargetValue());
}

void KVAzimuth::applyPendingSettings()
{
    // A plain load first: the exchange locks the bus, and settings rarely change.
    if (azimuthXChanged.load() && azimuthXChanged.exchange (false))
    {
        const auto x = filterDepthRange.convertFrom0to1 (azimuthX.load());

        filterOscillator.setCentreAndSpread (filterCentrePerX * x, filterSpreadPerX * x);
        amount.setTargetValue (juce::jlimit (0.0f, 1.0f, x * amountPerX));
    }

    if (azimuthYChanged.load() && azimuthYChanged.exchange (false))
    {
        const auto v = azimuthY.load();
        const auto R = sampleRate / samplesPerDelayUnit;
        const auto u = 2.0f * std::abs (v - 0.5f);
        const auto a = lagCentreRange.convertFrom0to1 (u);
        const auto b = lagSpreadRange.convertFrom0to1 (u);

        const auto lagging = v > 0.5f ? 0 : 1;
        constexpr auto resting = (float) restingLagSamples;
        delayOscillator.setChannel (lagging, (R - resting) * a + resting, (R / lagSpreadDivisor) * b);
        delayOscillator.setChannel (1 - lagging, resting, 0.0f);
    }
}

void KVAzimuth::processBlock (juce::AudioBuffer<float>& buffer)
{
    NoDenormals noDenormals;

    applyPendingSettings();

    const auto numSamples = buffer.getNumSamples();

    if (buffer.getNumChannels() < 2 || channelFilters.size() < 2 || numSamples == 0)
        return;

    // The modulation and the filter designs hold one prepared block: a
    // longer block is served in pieces of that size.
    const auto piece = modulation.getNumSamples();

    for (int start = 0; start < numSamples; start += piece)
        processPiece (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), juce::jmin (piece, numSamples - start));
}

void KVAzimuth::processPiece (float* left, float* right, int numSamples)
{
    const auto modulationPiece = juce::dsp::AudioBlock<float> (modulation).getSubBlock (0, (size_t) numSamples);

    delayOscillator.processBlock (modulationPiece);
    delayLine.process (0, left, modulation.getReadPointer (0), numSamples, fixedCut);
    delayLine.process (1, right, modulation.getReadPointer (1), numSamples, fixedCut);

    filterOscillator.processBlock (modulationPiece);

    auto& leftFilter = channelFilters[0];
    auto& rightFilter = channelFilters[1];

    leftFilter.designBlock (modulation.getReadPointer (0), leftCutoffOffset, numSamples);
    rightFilter.designBlock (modulation.getReadPointer (1), rightCutoffOffset, numSamples);

    // A held design serves every sample.
    const auto designsOf = [] (const ChannelFilter& filter) { return filter.held ? &filter.design : filter.designs.data(); };
    const auto* leftDesigns = designsOf (leftFilter);
    const auto* rightDesigns = designsOf (rightFilter);
    const auto leftStep = leftFilter.held ? 0 : 1;
    const auto rightStep = rightFilter.held ? 0 : 1;

    if (! amount.isSmoothing() && amount.getTargetValue() == 0.0f)
    {
        // The low-pass is weighted by exactly 0: only the shelves are heard.
        if (leftStep == 0 && rightStep == 0 && ! leftFilter.shelfIsIdentity() && ! rightFilter.shelfIsIdentity())
        {
            ChannelFilter::shelveHeldPair (leftFilter, rightFilter, left, right, numSamples);
            return;
        }

        shelveOnly (leftFilter, left, leftDesigns, leftStep, numSamples);
        shelveOnly (rightFilter, right, rightDesigns, rightStep, numSamples);
        leftFilter.keepForLowPass (left, leftDesigns, leftStep, numSamples);
        rightFilter.keepForLowPass (right, rightDesigns, rightStep, numSamples);
        return;
    }

    for (auto* filter : { &leftFilter, &rightFilter })
        if (filter->lowPassAsleep)
            filter->wakeLowPass();

    ChannelFilter::processPair (leftFilter, rightFilter, left, right, leftDesigns, leftStep, rightDesigns, rightStep, amount, numSamples);
}

void KVAzimuth::shelveOnly (ChannelFilter& filter, float* samples, const ChannelFilter::Design* designs, int step, int numSamples)
{
    // A flat shelf at rest leaves every sample as it is.
    if (step == 0 && ! filter.shelfIsIdentity())
        filter.shelveBlock (samples, *designs, numSamples);
    else if (step != 0)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = filter.shelve (samples[i], designs[i]);
    }
}
