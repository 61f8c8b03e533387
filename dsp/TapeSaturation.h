#pragma once

#include "TapeFilters.h"
#include "TwoTimesOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The tape's non-linearity, at twice the host rate: a band-limited copy of
// the signal is driven through a fixed curve and equalised, then mixed with
// the dry signal by "Dirt" (at 1, half dry and half saturated).
//
// The shaped copy is computed at "Dirt" 0 too, though weighted 0: its float
// filters' rounding noise depends on their whole past, so filters restarted
// when "Dirt" leaves 0 would stay apart from never-stopped ones by that noise
// (-86 to -104 dBFS) for up to a second.
class TapeSaturation
{
public:
    // The "Dirt" control, 0 to 1: in force at the next preparation, or
    // ramped to from the next sample once prepared.
    void setDirt (float value) { dirt.setTargetValue (value); }

    // Starts afresh: cleared oversampler and filters, "Dirt" at its target.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Two channels, in place.
    void process (juce::AudioBuffer<float>& buffer);

    // Runs a mono signal through what the section does at rest ("Dirt" 0):
    // the 2x round trip alone.
    void processResting (juce::AudioBuffer<float>& mono) const;

    // The memoryless, odd curve, on a float or on every lane of a TapeFilters::Quad.
    template <typename Value>
    static Value shaper (Value x) noexcept;

    const juce::SmoothedValue<float>& getDirt() const noexcept { return dirt; }

private:
    void processPiece (float* const* channels, int numSamples);

    juce::SmoothedValue<float> dirt { 0.0f };
    TwoTimesOversampler oversampler;
    TapeFilters::StereoSection bandPass;
    std::array<TapeFilters::StereoSection, 4> lowPass22k;
    TapeFilters::StereoSection lowShelf;
    TapeFilters::StereoSection highShelf;

    int maximumBlockSize = 0;
    std::vector<TapeFilters::Pair> upsampled; // one block of oversampled samples
};
