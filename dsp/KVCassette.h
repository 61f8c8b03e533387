#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Placeholder: passes audio through until the stage is built.
class KVCassette
{
public:
    KVCassette() = default;

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void processBlock (juce::AudioBuffer<float>& buffer);

    void setAge (float value);
    void setBias (float value);
    void setDirt (float value);
    void setFrequencyResponse (float value);
    int getLatencyInSamples() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVCassette)
};
