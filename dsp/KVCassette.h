#pragma once

#include "AgeSection.h"
#include "BiasTilt.h"
#include "Compressor.h"
#include "KVLimiter.h"
#include "LevelDependentLowPass.h"
#include "TapeSaturation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The tape model: 2x oversampled saturation mixed in by "Dirt", a low-pass
// that darkens with level ("Frequency response") after head-bump
// equalisation, the "Age" section, a compressor mixed in by "Age", the
// "Bias" tilt and a look-ahead limiter, in this order.
class KVCassette
{
public:
    KVCassette() = default;

    void prepareToPlay (double sampleRate, int maximumBlockSize);

    // Two channels, at most the prepared block size, in place.
    void processBlock (juce::AudioBuffer<float>& buffer);

    // The sections in their order; the compressor runs with the age section.
    enum class Section
    {
        saturation,
        levelLowPass,
        age,
        bias,
        limiter
    };

    // processBlock through the sections from `first` to `last` only, so that
    // one section can be measured on its own.
    void processSections (juce::AudioBuffer<float>& buffer, Section first, Section last);

    // Any thread: each only stores the control's value, which its section
    // takes at the start of the next block.
    void setAge (float value) { ageInput.store (value); }
    void setBias (float value) { biasInput.store (value); }
    void setDirt (float value) { dirtInput.store (value); }
    void setFrequencyResponse (float value) { frequencyResponseInput.store (value); }

    // The limiter's look-ahead plus the delay of the rest of the path at the
    // default settings, in host samples.
    int getLatencyInSamples() const;

private:
    // Hands the stored control values to their sections.
    void takeTargets();

    // Where a broadband signal lines up after the path before the limiter, in
    // host samples (fractional); needs the prepared sections.
    double findRestingPathDelay() const;

    TapeSaturation saturation;
    LevelDependentLowPass levelLowPass;
    AgeSection ageSection;
    Compressor compressor;
    BiasTilt biasTilt;
    KVLimiter limiter;

    std::atomic<float> ageInput { 0.0f };
    std::atomic<float> biasInput { 0.5f };
    std::atomic<float> dirtInput { 0.0f };
    std::atomic<float> frequencyResponseInput { 0.0f };

    bool prepared = false;
    double restingPathDelay = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVCassette)
};
