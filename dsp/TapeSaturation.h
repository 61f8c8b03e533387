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
// While "Dirt" rests at 0 the shaped copy would be weighted 0, so it is not
// computed: the section keeps its filters as they were when it fell asleep
// and records the oversampled signal since. On waking it runs the filters
// over that record first, so that they carry on as if they had never stopped:
// to the bit after a rest within the record; after a longer one they run
// from silence over the whole record, long enough to settle to within the
// float filters' own rounding noise.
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

    // How long the record of the oversampled signal kept while asleep lasts:
    // the shaped path's filters forget their state within it.
    static constexpr double recordSeconds = 0.03;

private:
    void processAwake (float* const* channels, int numSamples);
    void processAsleep (float* const* channels, int numSamples) noexcept;
    void wake() noexcept;

    juce::SmoothedValue<float> dirt { 0.0f };
    TwoTimesOversampler oversampler;
    TapeFilters::StereoSection bandPass;
    std::array<TapeFilters::StereoSection, 4> lowPass22k;
    TapeFilters::StereoSection lowShelf;
    TapeFilters::StereoSection highShelf;

    int maximumBlockSize = 0;
    std::vector<TapeFilters::Pair> upsampled; // one block of oversampled samples

    bool asleep = false;
    std::vector<TapeFilters::Pair> record; // a ring of the oversampled samples while asleep
    int recordPosition = 0;
    int samplesAsleep = 0; // oversampled samples recorded since falling asleep, up to the ring's length
};
