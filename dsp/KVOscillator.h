#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// Slow random control signal, one per channel: each channel holds a random
// target around its centre for a random time, then glides to the next one
// along a straight line or an S-curve.
class KVOscillator
{
public:
    enum class Mode
    {
        straightLine,
        sCurve
    };

    struct Channel
    {
        int countdown = 0;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> glide { 0.0f };
        int curveLength = 0;
        int curvePosition = 0;
        float curveValue = 0.0f;
        float curveStart = 0.0f;
        float curveTarget = 0.0f;
        float centre = 0.5f;
        float spread = 0.5f;
    };

    KVOscillator();

    void prepare (float newSampleRate, int numChannels);

    void setMode (Mode newMode);
    void setSmoothing (float newSmoothing);
    void setFrequency (float newFrequencyHz);
    void setCentreAndSpread (float newCentre, float newSpread);
    void setChannel (int channel, float newCentre, float newSpread);

    // Overwrites the first min(block channels, oscillator channels) channels
    // of the block over its full length; other channels are left alone.
    void processBlock (const juce::dsp::AudioBlock<float>& block);

private:
    void startSegment (Channel& channel);
    float nextValue (Channel& channel);
    void curveRun (Channel& channel, float* out, int numSamples);
    int nextIntBelow (int bound);

    Mode mode = Mode::straightLine;
    float smoothing = 1.0f;
    float frequency = 1.0f;
    float sampleRate = 44100.0f;
    std::vector<Channel> channels;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVOscillator)
};
