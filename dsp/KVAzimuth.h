#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Placeholder: passes audio through until the stage is built.
class KVAzimuth
{
public:
    KVAzimuth() = default;

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void processBlock (juce::AudioBuffer<float>& buffer);

    void setAzimuthX (float value);
    void setAzimuthY (float value);
    void snapToTargets();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVAzimuth)
};
