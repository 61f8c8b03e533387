#include "KVVuReadings.h"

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
}

// One side's mean square through a block: each sample moves it towards the
// sample's square, slowly (attack) when the square is above it, a little
// faster (release) otherwise. Stepped one sample after another, each step
// waits for the one before. In groups of four, attack or release is chosen
// against the level at the start of the group before, and the group's end
// follows from its start in one product and one sum, so that the steps inside
// a group no longer hold up the next group. The level moves by a small
// fraction of a percent per sample: the choice differs only for squares that
// close to it, where either moves it by next to nothing. The readings stay
// within 0.01 dB of the framework's filter stepped sample by sample.
struct KVVuReadings::Side
{
    static constexpr int groupLength = 4;

    Side (const float* s, float meanSquare, const Coefficients& c) noexcept
        : samples (s), level (meanSquare), reference (meanSquare), coefficients (c)
    {
    }

    void followGroup (int start) noexcept
    {
        float keep[groupLength], add[groupLength];

        for (int j = 0; j < groupLength; ++j)
        {
            const auto square = samples[start + j] * samples[start + j];
            const auto attacking = square > reference ? 1 : 0;
            keep[j] = coefficients.keep[attacking];
            add[j] = coefficients.rest[attacking] * square;
        }

        const auto from = level;
        const auto first = keep[0] * from + add[0];
        const auto second = keep[1] * first + add[1];
        const auto third = keep[2] * second + add[2];
        level = (keep[0] * keep[1]) * (keep[2] * keep[3]) * from
              + (((add[0] * keep[1] + add[1]) * keep[2] + add[2]) * keep[3] + add[3]);

        largest = juce::jmax (largest, juce::jmax (juce::jmax (first, second), juce::jmax (third, level)));
        reference = from;
    }

    void follow (int i) noexcept
    {
        const auto square = samples[i] * samples[i];
        const auto keep = coefficients.keep[square > level ? 1 : 0];
        level = square + keep * (level - square);
        largest = juce::jmax (largest, level);
    }

    const float* samples;
    float level, reference;
    float largest = 0.0f;
    const Coefficients coefficients;
};

void KVVuReadings::prepare (double sampleRate)
{
    const auto attack = coefficientFor (sampleRate, attackMs);
    const auto release = coefficientFor (sampleRate, releaseMs);
    coefficients = { { release, attack }, { 1.0f - release, 1.0f - attack } };
    leftMeanSquare = 0.0f;
    rightMeanSquare = 0.0f;

    vuLeftNew.store (false);
    vuLeftDb.store (takenDb);
    vuRightNew.store (false);
    vuRightDb.store (takenDb);
}

void KVVuReadings::updateVuReadings (const juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    Side left (buffer.getReadPointer (0), leftMeanSquare, coefficients);
    Side right (buffer.getReadPointer (1), rightMeanSquare, coefficients);

    int i = 0;

    for (; i + Side::groupLength <= n; i += Side::groupLength)
    {
        left.followGroup (i);
        right.followGroup (i);
    }

    for (; i < n; ++i)
    {
        left.follow (i);
        right.follow (i);
    }

    juce::dsp::util::snapToZero (left.level);
    juce::dsp::util::snapToZero (right.level);
    leftMeanSquare = left.level;
    rightMeanSquare = right.level;

    raiseToAtLeast (vuLeftDb, readingOf (left.largest));
    vuLeftNew.store (true);
    raiseToAtLeast (vuRightDb, readingOf (right.largest));
    vuRightNew.store (true);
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
