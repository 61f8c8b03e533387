#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Placeholder: passes audio through until the stage is built.
class KVNoises
{
public:
    KVNoises() = default;

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void processBlock (juce::AudioBuffer<float>& buffer);

    void setNoise (int noiseType, float value);
    void setBadCable (float value);
    void setPlaying (bool isPlaying);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVNoises)
};
