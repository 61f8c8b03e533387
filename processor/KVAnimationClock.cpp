#include "KVAnimationClock.h"

#include <cmath>
#include <limits>

namespace
{
    // The counter shows 100 x its phase, so one unit stands for 20 s.
    constexpr double secondsPerCounterTurn = 2000.0;

    // The tape winds over in 70 s of playback, rewinds in 2 s and starts again.
    constexpr double playSeconds = 70.0;
    constexpr double rewindSeconds = 2.0;

    // A reel turns once in 2.5 s at mid-tape while playing, and 2.5 times as
    // fast while rewinding; a fuller reel turns more slowly.
    constexpr double secondsPerReelTurn = 2.5;
    constexpr double rewindSecondsPerReelTurn = 1.0;

    // The left reel's pack relative to mid-tape: 1.5 when the tape starts,
    // 0.5 at its end. The right reel's pack is its inverse.
    constexpr float fullPack = 1.5f;

    float wrapPhase (float phase) noexcept
    {
        return phase < 0.0f ? phase - std::floor (phase) : phase;
    }

    // std::fmod (phase, 1.0f), with the library call left for phases outside
    // 0 .. 2: a block turns a reel by far less than a turn. Below 2 the
    // subtraction is exact, as fmod is.
    float withinOneTurn (float phase) noexcept
    {
        if (0.0f <= phase && phase < 1.0f)
            return phase;

        if (1.0f <= phase && phase < 2.0f)
            return phase - 1.0f;

        return std::fmod (phase, 1.0f);
    }

    // (position + step) % length, sparing the division when one length
    // comes off, as it does for a block.
    template <typename Integer>
    Integer advanceWithin (Integer position, int step, Integer length) noexcept
    {
        position += step;

        if (position >= length)
            position -= length;

        return 0 <= position && position < length ? position : position % length;
    }
}

bool KVAnimationClock::isHostPlaying (juce::AudioPlayHead* playHead)
{
    // Without a play head there is no transport to follow, and nothing said
    // before counts once it is back.
    if (playHead == nullptr)
        return hostLastSaidPlaying = false;

    if (const auto position = playHead->getPosition())
        hostLastSaidPlaying = position->getIsPlaying();

    return hostLastSaidPlaying;
}

bool KVAnimationClock::advanceAnimationClock (juce::AudioPlayHead* playHead, int numSamples, double sampleRate)
{
    if (! isHostPlaying (playHead) || sampleRate <= 0.0)
        return false;

    advanceCounter (numSamples, juce::roundToInt (secondsPerCounterTurn * sampleRate));

    const auto playSamples = juce::roundToInt (playSeconds * sampleRate);
    const auto rewindSamples = juce::roundToInt (rewindSeconds * sampleRate);
    cycleSample = advanceWithin (cycleSample, numSamples, playSamples + rewindSamples);

    // Turns of a reel over the block, for its pack relative to mid-tape.
    const auto turns = [numSamples, sampleRate] (float pack, double secondsPerTurn) {
        return (float) (numSamples / ((double) pack * secondsPerTurn * sampleRate));
    };

    // Only the editor reads these, each on its own: no ordering is needed.
    auto left = leftReelPhase.load (std::memory_order_relaxed);
    auto right = rightReelPhase.load (std::memory_order_relaxed);

    // A block is wholly played or rewound, by where its last sample lies.
    if (cycleSample < playSamples)
    {
        const auto position01 = (float) cycleSample / (float) playSamples;
        const auto s = fullPack - position01;
        tapePosition.store (position01, std::memory_order_relaxed);
        left = withinOneTurn (left + turns (s, secondsPerReelTurn));
        right = withinOneTurn (right + turns (1.0f / s, secondsPerReelTurn));
    }
    else
    {
        const auto position01 = 1.0f - ((float) cycleSample - (float) playSamples) / (float) rewindSamples;
        const auto s = fullPack - position01;
        tapePosition.store (position01, std::memory_order_relaxed);
        left = wrapPhase (withinOneTurn ((left + 1.0f) - turns (s, rewindSecondsPerReelTurn)));
        right = wrapPhase (withinOneTurn ((right + 1.0f) - turns (1.0f / s, rewindSecondsPerReelTurn)));
    }

    leftReelPhase.store (left, std::memory_order_relaxed);
    rightReelPhase.store (right, std::memory_order_relaxed);
    return true;
}

void KVAnimationClock::advanceCounter (int numSamples, juce::int64 turnSamples)
{
    // Counted in whole samples, so that blocks of any size add up exactly: a
    // float phase stops moving once a short block's step falls below its
    // resolution. A phase stored by the editor (the reset button), even one
    // landing during this update, fails the exchange and is counted on from.
    constexpr auto largestPhase = 1.0f - std::numeric_limits<float>::epsilon() / 2.0f;

    if (turnSamples <= 0)
        return;

    auto phase = counterPhase.load (std::memory_order_relaxed);

    for (;;)
    {
        auto position = counterSamples;

        if (phase != publishedCounterPhase || turnSamples != counterTurnSamples)
            position = std::llround ((double) phase * (double) turnSamples);

        position = advanceWithin (position, numSamples, turnSamples);
        const auto next = juce::jmin ((float) ((double) position / (double) turnSamples), largestPhase);

        if (counterPhase.compare_exchange_weak (phase, next, std::memory_order_relaxed))
        {
            counterSamples = position;
            counterTurnSamples = turnSamples;
            publishedCounterPhase = next;
            return;
        }
    }
}
