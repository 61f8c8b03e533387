#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Fixed multichannel ring-buffer delay, its length given in seconds.
class Delay
{
public:
    explicit Delay (float newDelaySeconds) : delaySeconds (newDelaySeconds) {}

    // Sizes the ring for the delay plus the maximum block and empties it.
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // In place, at most the prepared block size.
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    int getDelaySamples() const noexcept { return delaySamples; }

private:
    juce::dsp::ProcessSpec spec { -1.0, 0, 0 };
    float delaySeconds = 0.0f;
    int delaySamples = 0;
    int writePosition = 0;
    juce::AudioBuffer<float> buffer;
};
