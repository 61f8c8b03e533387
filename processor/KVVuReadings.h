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
    // Sets the ballistics for the rate and clears every reading.
    void prepare (double sampleRate);

    // Audio thread, once per block.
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
    // The framework's RMS ballistics filter (juce::dsp::BallisticsFilter)
    // kept as its mean squares (audio thread only): a block's reading is the
    // root of the largest of them, one square root per block instead of one
    // per sample. Release, then attack: how much of the mean square each
    // sample keeps, and how much of the sample's square it adds (1 - that).
    float keep[2] {};
    float rest[2] {};
    float leftMeanSquare = 0.0f;
    float rightMeanSquare = 0.0f;

    // The largest mean square whose reading a side last raised its held value
    // to, and that reading (audio thread only). While the held value is still
    // that reading, a block whose largest is no higher cannot raise it: its
    // logarithm is not taken. At first below every mean square.
    struct Raised
    {
        float meanSquare = -1.0f;
        float reading = 0.0f;
    };

    Raised leftRaised, rightRaised;

    void raise (Raised& raised, std::atomic<float>& held, std::atomic<bool>& isNew, float largestMeanSquare) noexcept;
};
