#pragma once

#include "MZTiStage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <limits>

// The "Bias" tilt of the tape's balance: a low shelf and a high shelf that
// move in opposite directions by up to 6 dB, flat at 0.5; redesigned from the
// smoothed control every chunk of the block.
class BiasTilt
{
public:
    BiasTilt();

    // The "Bias" control, 0 to 1: in force at the next preparation, or
    // ramped to once prepared.
    void setBias (float value) { bias.setTargetValue (value); }

    // Clears both shelves' states; "Bias" at its target.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Two channels, any length, in place.
    void process (juce::AudioBuffer<float>& buffer);

    const juce::SmoothedValue<float>& getBias() const noexcept { return bias; }

    // The control to the shelves' gain in dB: the high shelf's at Bias, the low shelf's at 1 - Bias.
    const juce::NormalisableRange<float> biasGainRange;

private:
    // Samples designed alike; the grid restarts with every block.
    static constexpr int chunkSize = 32;

    juce::SmoothedValue<float> bias { 0.5f };
    float sampleRate = 44100.0f;
    MZTiStage biasLowShelf;
    MZTiStage biasHighShelf;

    // The bias value the shelves are designed for (NaN: none yet).
    float designedBias = std::numeric_limits<float>::quiet_NaN();
};
