#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The cassette's animation clock: the tape counter, the tape winding from the
// left reel to the right one and the turn of each reel. The audio thread runs
// it while the host plays; the editor's counter and cassette picture read it
// every 40 ms and the counter's reset button zeroes the counter, on the
// message thread. No sound depends on it, only whether the host is playing.
class KVAnimationClock
{
public:
    // Audio thread, once per block: advances the clock by the block if the
    // host is playing and says whether it is. A block whose play head gives
    // no position plays on as the host last said: LV2 hosts may send the
    // transport only when it changes.
    bool advanceAnimationClock (juce::AudioPlayHead* playHead, int numSamples, double sampleRate);

    // Message thread. An update landing at the same moment counts on from 0.
    void resetCounter() noexcept { counterPhase.store (0.0f); }

    // Phase of the tape counter, 0 <= phase < 1.
    std::atomic<float> counterPhase { 0.0f };

    // 0 with all the tape on the left reel, 1 with all of it on the right.
    std::atomic<float> tapePosition { 0.0f };

    // Rotation of each reel in turns, 0 <= phase < 1.
    std::atomic<float> leftReelPhase { 0.0f };
    std::atomic<float> rightReelPhase { 0.0f };

private:
    bool isHostPlaying (juce::AudioPlayHead* playHead);
    void advanceCounter (int numSamples, juce::int64 turnSamples);

    // The transport as the host last reported it (audio thread only).
    bool hostLastSaidPlaying = false;

    // Position within the repeating cycle of play and rewind (audio thread only).
    juce::int32 cycleSample = 0;

    // The counter's position in whole samples of a turn of the given length,
    // and the phase last published from it (audio thread only).
    juce::int64 counterSamples = 0;
    juce::int64 counterTurnSamples = 0;
    float publishedCounterPhase = 0.0f;
};
