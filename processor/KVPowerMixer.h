#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The "Power" switch and the host's bypass: a crossfade between the processed
// signal and the input delayed by the latency, so that the two stay aligned.
// It does what juce::dsp::DryWetMixer does with the linear rule and a whole
// number of samples of latency, sample for sample, but its dry path is a
// plain ring of copies, and nothing is mixed while either side plays alone.
class KVPowerMixer
{
public:
    // 0 dry, 1 processed. Ramps over 50 ms once prepared; before, and through
    // prepare, it is taken at once.
    void setWetProportion (float proportion);

    // Sizes the dry path for the latency and the largest block, clears it and
    // ends any ramp.
    void prepare (double sampleRate, int maximumBlockSize, int latencyInSamples);

    // Audio thread, each block: the unprocessed input, then the processed
    // block of the same length to mix with it in place.
    void pushDrySamples (const juce::AudioBuffer<float>& buffer);
    void mixWetSamples (juce::AudioBuffer<float>& buffer);

private:
    using Gain = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Gain dryGain { 0.0f }, wetGain { 1.0f };

    juce::AudioBuffer<float> dryRing;
    int ringMask = 0;
    int writePosition = 0;
    int latency = 0;
};
