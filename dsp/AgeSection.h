#pragma once

#include "KVOscillator.h"
#include "TapeFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <limits>
#include <vector>

// Worn tape, growing with "Age": a fixed gentle treble shelf, a presence peak
// that rises with Age while its centre wanders at random, a bass cut whose
// corner rises and a treble cut whose corner falls, and a narrower image.
class AgeSection
{
public:
    AgeSection();

    // The "Age" control, 0 to 1: in force at the next preparation, or ramped
    // to from the next sample once prepared.
    void setAge (float value) { age.setTargetValue (value); }

    // Clears the filters (the peak's states carry on); "Age" at its target.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Two channels, at most the prepared block size, in place. Returns the
    // block's Age value of every sample (the compressor's mix), valid until
    // the next call.
    const float* process (juce::AudioBuffer<float>& buffer);

    // Runs a mono signal through what the section does at rest (Age 0): the
    // shelf and the two corners, on copies of their states.
    void processResting (juce::AudioBuffer<float>& mono) const;

    const juce::SmoothedValue<float>& getAge() const noexcept { return age; }
    const TapeFilters::StereoSection& getPeakFilters() const noexcept { return agePeakFilters; }
    const TapeFilters::StateVariable& getHighPass() const noexcept { return ageHighPass; }
    const TapeFilters::StateVariable& getLowPass() const noexcept { return ageLowPass; }

    // The oscillator (0 to 1) to the peak's centre in Hz; Age to the peak's
    // gain factor and to the bass cut's corner in Hz; 1 - Age to the treble
    // cut's corner in Hz.
    const juce::NormalisableRange<float> agePeakFrequencyRange;
    const juce::NormalisableRange<float> agePeakGainRange;
    const juce::NormalisableRange<float> ageHighPassRange;
    const juce::NormalisableRange<float> ageLowPassRange;

private:
    juce::SmoothedValue<float> age { 0.0f };
    float sampleRate = 44100.0f;

    KVOscillator ageOscillator;
    TapeFilters::StereoSection agePeakFilters;
    TapeFilters::StateVariable ageHighPass;
    TapeFilters::StereoSection ageShelf;
    TapeFilters::StateVariable ageLowPass;

    // Prepared for the maximum block: the Age values and the oscillator's wander of a block.
    std::vector<float> ageValues;
    juce::AudioBuffer<float> wander;

    // The coefficients at every update of a block (one per 16 samples),
    // worked out before it is filtered; prepared for the maximum block.
    struct Design
    {
        Biquad peak;
        float highPassG, highPassR2, highPassH;
        float lowPassG, lowPassR2, lowPassH;
    };

    std::vector<Design> designs;

    // The Age value the corners are designed for and its peak gain, kept
    // from block to block while Age holds still (NaN: none since preparing).
    float mappedAge = std::numeric_limits<float>::quiet_NaN();
    float mappedPeakGain = 1.0f;

    // Fills designs for a block of numSamples, from ageValues and the
    // wander; the peak's only when it runs.
    void designBlock (int numSamples, bool withPeak);

    // Runs the filters and the width over the block with those designs, the
    // peak only when PeakRuns::value. Without it, false when its flush would
    // have set its states; the section's states are then left as they were.
    template <typename PeakRuns>
    bool filterBlock (juce::AudioBuffer<float>& buffer, PeakRuns);

    juce::AudioBuffer<float> blockInput; // a copy for running a block again
};
