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

    void prepare (const juce::dsp::ProcessSpec& spec);

    // Compresses two channels in place, at most the prepared block size, and
    // mixes the result with the dry signal: mixPerSample holds the proportion
    // of the compressed signal (0 to 1) for every sample of the block.
    void process (juce::AudioBuffer<float>& block, const float* mixPerSample);

private:
    // Leaves the smoothed gain reduction (dB) of each sample in sideChain.
    void detectReduction (const juce::AudioBuffer<float>& block);

    // The linear gains in sideChain applied, mixed with the dry signal.
    void applySteadyMix (juce::AudioBuffer<float>& block, float mix);
    void applyMovingMix (juce::AudioBuffer<float>& block, const float* mixPerSample);

    // Prepared for the maximum block: the side chain (level, then gain
    // reduction in dB, then linear gain) and the right channel's level.
    std::vector<float> sideChain, rightLevel;
    LevelDetector levelDetector;
    GainComputer gainComputer;
    float makeupGain = 0.0f;
};
