#pragma once

#include "Biquad.h"
#include "Compressor.h"
#include "KVLimiter.h"
#include "KVOscillator.h"
#include "MZTiStage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// The tape model: 2x oversampled saturation mixed in by "Dirt", a low-pass
// that darkens with level ("Frequency response"), head-bump equalisation,
// the "Age" section, a compressor, the "Bias" tilt and a look-ahead limiter.
class KVCassette
{
public:
    KVCassette();

    void prepareToPlay (double sampleRate, int maximumBlockSize);

    // Two channels, at most the prepared block size, in place.
    void processBlock (juce::AudioBuffer<float>& buffer);

    // Any thread: each only stores its target.
    void setAge (float value);
    void setBias (float value);
    void setDirt (float value);
    void setFrequencyResponse (float value);

    // The limiter's look-ahead plus the delay of the rest of the path at the
    // default settings, in host samples.
    int getLatencyInSamples() const;

private:
    friend class KVCassetteInspector;

    // One second-order section per channel, both with the same coefficients from
    // the framework's designs. They run inside the per-sample loops of the
    // sections, channels side by side, instead of one filter pass per block at a
    // time: the same arithmetic in the same order, several times faster.
    using StereoSection = std::array<Biquad, 2>;
    using EnvelopeDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    // The memoryless, odd saturation curve.
    static float shaper (float x);

    void processSaturation (juce::AudioBuffer<float>& buffer);
    void processLevelDependentLowPass (juce::AudioBuffer<float>& buffer);
    void processAge (juce::AudioBuffer<float>& buffer);
    void processBiasTilt (juce::AudioBuffer<float>& buffer);

    // Where a broadband signal lines up after the path before the limiter, in
    // host samples (fractional); needs the prepared designs.
    double findRestingPathDelay() const;

    juce::SmoothedValue<float> age { 0.0f };
    juce::SmoothedValue<float> bias { 0.5f };
    juce::SmoothedValue<float> dirt { 0.0f };
    juce::SmoothedValue<float> frequencyResponse { 0.0f };
    float sampleRate = 44100.0f;
    juce::AudioBuffer<float> scratchA;
    juce::AudioBuffer<float> scratchB;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    StereoSection bandPass;
    std::array<StereoSection, 4> lowPass22k;
    StereoSection lowShelf;
    StereoSection highShelf;

    juce::dsp::BallisticsFilter<float> cutoffFollower;
    StereoSection cutoffSmoothing;
    EnvelopeDelay cutoffDelay;
    juce::SmoothedValue<float> cutoffEnvelope { 0.0f };
    juce::dsp::BallisticsFilter<float> resonanceFollower;
    EnvelopeDelay resonanceDelay;
    juce::SmoothedValue<float> resonanceEnvelope { 0.0f };
    StereoSection headBumpHighPass;
    StereoSection headBumpPeakLow;
    StereoSection headBumpPeakHigh;
    StereoSection presencePeak;
    juce::NormalisableRange<float> cutoffRange;
    juce::NormalisableRange<float> resonanceRange;
    juce::dsp::StateVariableTPTFilter<float> dynamicLowPass;

    KVOscillator ageOscillator;
    juce::NormalisableRange<float> agePeakFrequencyRange;
    juce::NormalisableRange<float> agePeakGainRange;
    juce::NormalisableRange<float> ageHighPassRange;
    juce::NormalisableRange<float> ageLowPassRange;
    StereoSection agePeakFilters;
    juce::dsp::StateVariableTPTFilter<float> ageHighPass;
    StereoSection ageShelf;
    juce::dsp::StateVariableTPTFilter<float> ageLowPass;

    Compressor compressor;
    juce::NormalisableRange<float> biasGainRange;
    MZTiStage biasLowShelf;
    MZTiStage biasHighShelf;
    KVLimiter limiter;

    std::atomic<float> ageInput { 0.0f };
    std::atomic<float> biasInput { 0.5f };
    std::atomic<float> dirtInput { 0.0f };
    std::atomic<float> frequencyResponseInput { 0.0f };

    double restingPathDelay = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVCassette)
};
