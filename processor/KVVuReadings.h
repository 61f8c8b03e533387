#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <optional>

// The VU meters' readings: the processed output's level through a slow RMS
// ballistics filter, in decibels. The audio thread raises each side's held
// maximum once per block; each meter takes its side's every 25 ms on the
// message thread. A held -100 means taken, with nothing new since: real
// readings never fall below -97.
class KVVuReadings
{
public:
    // Sizes the filter's output for the largest block and clears every reading.
    void prepare (double sampleRate, int maximumBlockSize);

    // Audio thread, once per block of at most the prepared size.
    void updateVuReadings (const juce::AudioBuffer<float>& buffer);

    // Message thread: the held reading of channel 0 (left) or 1 (right) if one
    // was stored since the last take. A block landing mid-take is not lost:
    // its reading stays held for the next take.
    std::optional<float> takeVuReading (int channel);

    // Raised with a compare-and-exchange, then flagged; see takeVuReading.
    std::atomic<bool> vuLeftNew { false };
    std::atomic<float> vuLeftDb { 0.0f };
    std::atomic<bool> vuRightNew { false };
    std::atomic<float> vuRightDb { 0.0f };

private:
    // Audio thread only.
    juce::AudioBuffer<float> vuBuffer;
    juce::dsp::BallisticsFilter<float> vuFilter;
};
