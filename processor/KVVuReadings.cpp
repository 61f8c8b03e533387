#include "KVVuReadings.h"

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace
{
    // The needle's ballistics: a slow RMS, rising more slowly than it falls.
    constexpr float attackMs = 1525.3f;
    constexpr float releaseMs = 981.8f;

    // A steady sine reads its peak level: its RMS level plus 3 dB, so a
    // full-scale sine reads about 0 dB.
    constexpr float sinePeakOverRmsDb = 3.0f;

    constexpr float takenDb = -100.0f;

    // As juce::dsp::BallisticsFilter computes its coefficients.
    float coefficientFor (double sampleRate, float timeMs)
    {
        const auto expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        return (float) std::exp (expFactor / timeMs);
    }

    float readingOf (float largestMeanSquare)
    {
        return juce::Decibels::gainToDecibels (std::sqrt (largestMeanSquare)) + sinePeakOverRmsDb;
    }

    void raiseToAtLeast (std::atomic<float>& held, float value) noexcept
    {
        auto old = held.load();

        while (old < value && ! held.compare_exchange_weak (old, value))
        {
        }
    }

    // One side's mean square through a block and the largest it reached.
    struct Level
    {
        float meanSquare, largest;
    };

    // Each sample moves the mean square towards the sample's square, slowly
    // (attack) when the square is above it, a little faster (release)
    // otherwise: the framework's filter, stepped as it steps.
    void follow (Level& level, const float* samples, int start, int end, const float* keep) noexcept
    {
        for (int i = start; i < end; ++i)
        {
            const auto square = samples[i] * samples[i];
            level.meanSquare = square + keep[square > level.meanSquare ? 1 : 0] * (level.meanSquare - square);
            level.largest = juce::jmax (level.largest, level.meanSquare);
        }
    }

#if JUCE_USE_SSE_INTRINSICS
    // Stepped one sample after another, each step of the filter waits for
    // the one before. Here four samples are taken at once: attack or release
    // is chosen against the level at the start of the four before, and the
    // four levels follow from the one before them by a running product and
    // sum across the lanes. The level moves by a small fraction of a percent
    // per sample: the choice differs only for squares that close to it,
    // where either moves it by next to nothing, and the readings stay within
    // 0.01 dB of the framework's filter.
    struct FourAtOnce
    {
        FourAtOnce (Level start, const float* keep, const float* rest) noexcept
            : from (_mm_set1_ps (start.meanSquare)), reference (from), highest (_mm_set1_ps (start.largest)), releaseKeep (_mm_set1_ps (keep[0])), attackKeep (_mm_set1_ps (keep[1])), releaseRest (_mm_set1_ps (rest[0])), attackRest (_mm_set1_ps (rest[1]))
        {
        }

        template <int lanes>
        static __m128 shiftUp (__m128 v) noexcept
        {
            return _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), lanes * 4));
        }

        void step (const float* samples) noexcept
        {
            const auto x = _mm_loadu_ps (samples);
            const auto square = _mm_mul_ps (x, x);
            const auto attacking = _mm_cmpgt_ps (square, reference);
            auto keep = _mm_or_ps (_mm_and_ps (attacking, attackKeep), _mm_andnot_ps (attacking, releaseKeep));
            auto add = _mm_mul_ps (_mm_or_ps (_mm_and_ps (attacking, attackRest), _mm_andnot_ps (attacking, releaseRest)), square);

            // Lane j becomes the step from the start of the four to after sample j.
            add = _mm_add_ps (add, _mm_mul_ps (keep, shiftUp<1> (add)));
            keep = _mm_mul_ps (keep, _mm_or_ps (shiftUp<1> (keep), _mm_setr_ps (1.0f, 0.0f, 0.0f, 0.0f)));
            add = _mm_add_ps (add, _mm_mul_ps (keep, shiftUp<2> (add)));
            keep = _mm_mul_ps (keep, _mm_or_ps (shiftUp<2> (keep), _mm_setr_ps (1.0f, 1.0f, 0.0f, 0.0f)));

            const auto levels = _mm_add_ps (_mm_mul_ps (keep, from), add);
            highest = _mm_max_ps (highest, levels);
            reference = from;
            from = _mm_shuffle_ps (levels, levels, _MM_SHUFFLE (3, 3, 3, 3));
        }

        Level level() const noexcept
        {
            const auto pairs = _mm_max_ps (highest, _mm_movehl_ps (highest, highest));
            return { _mm_cvtss_f32 (from), _mm_cvtss_f32 (_mm_max_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1)))) };
        }

        __m128 from, reference, highest;
        const __m128 releaseKeep, attackKeep, releaseRest, attackRest;
    };
#endif
}

void KVVuReadings::prepare (double sampleRate)
{
    keep[0] = coefficientFor (sampleRate, releaseMs);
    keep[1] = coefficientFor (sampleRate, attackMs);
    rest[0] = 1.0f - keep[0];
    rest[1] = 1.0f - keep[1];
    leftMeanSquare = 0.0f;
    rightMeanSquare = 0.0f;
    leftRaised = rightRaised = {};

    vuLeftNew.store (false);
    vuLeftDb.store (takenDb);
    vuRightNew.store (false);
    vuRightDb.store (takenDb);
}

void KVVuReadings::updateVuReadings (const juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto* leftSamples = buffer.getReadPointer (0);
    const auto* rightSamples = buffer.getReadPointer (1);
    Level left { leftMeanSquare, 0.0f }, right { rightMeanSquare, 0.0f };
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    FourAtOnce leftFours (left, keep, rest), rightFours (right, keep, rest);

    // Both sides in one loop: their steps do not wait for each other.
    for (; i + 4 <= n; i += 4)
    {
        leftFours.step (leftSamples + i);
        rightFours.step (rightSamples + i);
    }

    left = leftFours.level();
    right = rightFours.level();
#endif

    follow (left, leftSamples, i, n, keep);
    follow (right, rightSamples, i, n, keep);

    juce::dsp::util::snapToZero (left.meanSquare);
    juce::dsp::util::snapToZero (right.meanSquare);
    leftMeanSquare = left.meanSquare;
    rightMeanSquare = right.meanSquare;

    raise (leftRaised, vuLeftDb, vuLeftNew, left.largest);
    raise (rightRaised, vuRightDb, vuRightNew, right.largest);
}

void KVVuReadings::raise (Raised& raised, std::atomic<float>& held, std::atomic<bool>& isNew, float largestMeanSquare) noexcept
{
    // The reading grows with the mean square. A take in between leaves
    // takenDb held, which no reading equals.
    if (! (largestMeanSquare <= raised.meanSquare && held.load (std::memory_order_relaxed) == raised.reading))
    {
        raised = { largestMeanSquare, readingOf (largestMeanSquare) };
        raiseToAtLeast (held, raised.reading);
    }

    // Flagged already means the editor has yet to take it, or is taking it
    // now: then it clears the flag after its exchange, and the next block
    // flags the held reading again.
    if (! isNew.load (std::memory_order_relaxed))
        isNew.store (true, std::memory_order_release);
}

std::optional<float> KVVuReadings::takeVuReading (int channel)
{
    if (channel != 0 && channel != 1)
        return std::nullopt;

    auto& isNew = channel == 0 ? vuLeftNew : vuRightNew;
    auto& heldDb = channel == 0 ? vuLeftDb : vuRightDb;

    if (! isNew.load())
        return std::nullopt;

    const auto reading = heldDb.exchange (takenDb);
    isNew.store (false);
    return reading;
}
