#pragma once

#include "GainComputer.h"
#include "LevelDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// Stereo-linked feed-forward compressor with make-up gain and a dry/wet mix.
class Compressor
{
public:
    Compressor() = default;

    void setAttack (double seconds);
    void setRelease (double seconds);
    void setThreshold (float thresholdDb);
    void setRatio (float ratio);
    void setMakeup (float makeupDb);
    void setMix (float newMix);

    void prepare (const juce::dsp::ProcessSpec& spec);

    // Processes two channels in place; at most the prepared block size.
    void process (juce::AudioBuffer<float>& block);

    // The same with a mix that moves: one value per sample of the block.
    void process (juce::AudioBuffer<float>& block, const float* mixPerSample);

private:
    // Leaves the smoothed gain reduction (dB) of each sample in sideChain.
    void detectReduction (const juce::AudioBuffer<float>& block);

    // Turns the reductions in sideChain into linear gains with the make-up.
    void convertToGains (int numSamples);

    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> sideChain;
    LevelDetector levelDetector;
    GainComputer gainComputer;
    float makeupGain = 0.0f;
    float mix = 1.0f;
};
