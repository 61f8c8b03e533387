#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Fixed multichannel ring-buffer delay, its length given in seconds.
class Delay : private juce::dsp::ProcessorBase
{
public:
    explicit Delay (float newDelaySeconds) : delaySeconds (newDelaySeconds) {}
    ~Delay() override = default;

    void prepare (const juce::dsp::ProcessSpec& newSpec) override;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override;

    // Keeps the ring and the write position.
    void reset() override {}

    int getDelaySamples() const noexcept { return delaySamples; }

private:
    juce::dsp::ProcessSpec spec { -1.0, 0, 0 };
    float delaySeconds = 0.0f;
    int delaySamples = 0;
    int writePosition = 0;
    juce::AudioBuffer<float> buffer;
};
