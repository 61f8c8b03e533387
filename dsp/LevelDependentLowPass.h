#pragma once

#include "TapeFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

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
    const juce::dsp::StateVariableTPTFilter<float>& getDynamicLowPass() const noexcept { return dynamicLowPass; }

    // Envelopes of 0 to 1 to the low-pass's cutoff (Hz) and resonance, taken at 1 - envelope.
    const juce::NormalisableRange<float> cutoffRange;
    const juce::NormalisableRange<float> resonanceRange;

private:
    using EnvelopeDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    juce::SmoothedValue<float> frequencyResponse { 0.0f };
    float sampleRate = 44100.0f;

    juce::dsp::BallisticsFilter<float> cutoffFollower;
    TapeFilters::StereoSection cutoffSmoothing;
    EnvelopeDelay cutoffDelay;
    juce::SmoothedValue<float> cutoffEnvelope { 0.0f };
    juce::dsp::BallisticsFilter<float> resonanceFollower;
    EnvelopeDelay resonanceDelay;
    juce::SmoothedValue<float> resonanceEnvelope { 0.0f };
    TapeFilters::StereoSection headBumpHighPass;
    TapeFilters::StereoSection headBumpPeakLow;
    TapeFilters::StereoSection headBumpPeakHigh;
    TapeFilters::StereoSection presencePeak;
    juce::dsp::StateVariableTPTFilter<float> dynamicLowPass;
};
