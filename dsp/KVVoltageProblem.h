#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

// Wow and flutter: both channels pass one delay of 0..40 ms that follows a
// sine LFO ("Rate", "Depth") plus a smoothed random jitter ("Jitter").
class KVVoltageProblem
{
public:
    KVVoltageProblem();

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void processBlock (juce::AudioBuffer<float>& buffer);

    void setDepth (float value);
    void setRate (float value);
    void setJitter (float value);

private:
    struct ModulationState
    {
        double sampleRate = 44100.0;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> depth { 0.0f };
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> rate { 0.11f };
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> jitter { 0.0f };
        float depthSetting = 0.0f;
        float phase = 0.0f; // one LFO cycle per 2 units
        juce::Random random;
        int jitterCountdown = 0;
        int jitterLength = 0;
        int jitterPosition = 0;
        float jitterValue = 0.0f;
        float jitterStart = 0.0f;
        float jitterTarget = 0.0f;
    };

    void applySettings();
    float nextModulation (int segmentLength);

    float samplesPerMs = 0.0f;
    std::unique_ptr<ModulationState> modulationState;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> delayLine;
    juce::AudioBuffer<float> modulation;
    std::atomic<float> depthInput { 0.0f }, rateInput { 0.0f }, jitterInput { 0.0f };
    std::atomic<bool> settingsChanged { false };

    friend struct KVVoltageProblemProbe; // lets tests read the modulation state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVVoltageProblem)
};
