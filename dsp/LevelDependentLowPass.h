#pragma once

#include "TapeFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// The treble loss of tape driven hard, at the host rate: two envelopes of the
// left channel's level, scaled by "Frequency response", close a resonant
// low-pass on both channels (loud passages get darker, quiet ones stay open),
// after a fixed head-bump and presence equaliser.
class LevelDependentLowPass
{
public:
    LevelDependentLowPass();

    // The "Frequency response" control, limited to 0 to 1; its square is the
    // target, in force at the next preparation or ramped to once prepared.
    void setFrequencyResponse (float value);

    // Clears every state except the two envelope ramps, which keep their
    // value; "Frequency response" at its target.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Two channels, at most the prepared block size, in place.
    void process (juce::AudioBuffer<float>& buffer);

    // Runs a mono signal through what the section does at rest (no level):
    // the equaliser and the wide-open low-pass, on copies of their states.
    void processResting (juce::AudioBuffer<float>& mono) const;

    const juce::SmoothedValue<float>& getFrequencyResponse() const noexcept { return frequencyResponse; }
    const TapeFilters::StateVariable& getDynamicLowPass() const noexcept { return dynamicLowPass; }

    // Envelopes of 0 to 1 to the low-pass's cutoff (Hz) and resonance, taken at 1 - envelope.
    const juce::NormalisableRange<float> cutoffRange;
    const juce::NormalisableRange<float> resonanceRange;

private:
    juce::SmoothedValue<float> frequencyResponse { 0.0f };
    float sampleRate = 44100.0f;

    // The two level followers (the cutoff's and the resonance's, peak
    // ballistics of the left channel at two input gains) side by side, and
    // their shared delay line: a ring of the last followed values, the delay's
    // whole samples plus two long.
    TapeFilters::Pair followed {};
    float followerCoefficient = 0.0f;
    std::vector<TapeFilters::Pair> envelopeRing;
    int envelopeWrite = 0;
    float envelopeDelayFraction = 0.0f;

    TapeFilters::StereoSection cutoffSmoothing;
    juce::SmoothedValue<float> cutoffEnvelope { 0.0f };
    juce::SmoothedValue<float> resonanceEnvelope { 0.0f };
    // The equaliser's four sections, two at a time as TapeFilters::runWavefront
    // runs them: the head bump's high-pass and lower peak, then its upper
    // peak and the presence peak.
    TapeFilters::QuadSection headBump;
    TapeFilters::QuadSection headBumpAndPresence;
    TapeFilters::StateVariable dynamicLowPass;

    // The low-pass's coefficients at every update of a block (one per 8
    // samples), worked out from the left channel's level before the block is
    // filtered; prepared for the maximum block.
    struct LowPassDesign
    {
        float g, r2, h;
    };

    std::vector<LowPassDesign> lowPassDesigns;
    std::vector<TapeFilters::Pair> updateLevels; // the cutoff's and resonance's levels at each update

    // Steps the followers, their delay and smoothing and the envelopes over
    // the block's left channel, leaving the designs in lowPassDesigns.
    void designLowPass (const float* left, int numSamples);
};
