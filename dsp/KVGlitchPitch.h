#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// Tape delay with a moving read head: a change of "Delay time" makes the head
// speed up or slow down under a speed controller until the delay matches, so
// the echo glides in pitch. The output is the delayed signal only.
class KVGlitchPitch
{
public:
    KVGlitchPitch();

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void processBlock (juce::AudioBuffer<float>& buffer);

    void setDelayTime (float value);
    void setFeedback (float value);

    // The shortest delay, where "Delay time" 0 holds the head.
    int getLatencyInSamples() const;

    // Applies pending settings and puts the read head at the target delay.
    void snapToTargets();

private:
    // Proportional-derivative head-speed controller, one step per sample.
    struct SpeedController
    {
        double kp = 0.0;
        double kd = 0.0;
        double previousError = 0.0;
    };

    void applyPendingSettings();
    void processTape (juce::AudioBuffer<float>& buffer);
    void flushSilentEchoes (int firstWritten, int numWritten);
    void processHolding (float* const* tapes, float* const* samples, int numChannels, int numSamples);

    // Third-order Lagrange weights for a read at fraction f.
    static std::array<double, 4> lagrangeWeights (double f);

    float sampleRate = 0.0f;
    int ringLength = 0;
    juce::AudioBuffer<float> ring;
    double readPosition = 0.0;
    int writeIndex = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delayTime { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> feedback { 0.0f };
    juce::NormalisableRange<float> delayTimeRange;
    std::unique_ptr<SpeedController> controller;
    std::atomic<float> delayTimeInput { 0.0f }, feedbackInput { 0.0f };
    std::atomic<bool> delayTimeChanged { false }, feedbackChanged { false };

    friend struct KVGlitchPitchProbe; // lets tests follow the read head

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVGlitchPitch)
};
