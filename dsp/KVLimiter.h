#pragma once

#include "Delay.h"
#include "LookAhead.h"
#include "SideChain.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Stereo-linked look-ahead limiter: -3 dBFS ceiling, 1 dB soft knee, gain
// reduction faded in over 3 ms and applied to the audio delayed by the same 3 ms.
class KVLimiter
{
public:
    KVLimiter() = default;

    // Expects {sample rate, maximum block size, 2 channels}.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Limits two channels in place; at most the prepared block size.
    void process (juce::AudioBuffer<float>& block);

    // The look-ahead, by which the audio leaves late, in samples; valid after prepare.
    int getLatencyInSamples() const noexcept { return delay.getDelaySamples(); }

private:
    static constexpr float lookAheadSeconds = 0.003f;

    Delay delay { lookAheadSeconds };
    double sampleRate = 0.0;
    float knee = 1.0f;
    float kneeHalf = 0.5f;
    float threshold = -3.0f;
    float attackTime = 0.0f; // instant
    float releaseTime = 0.006f;
    float slope = -1.0f;
    float makeupGain = 0.0f;
    float belowKnee = SideChain::clearlyBelowKnee (threshold, kneeHalf); // the settings are fixed
    float gainWithoutReduction = SideChain::decibelsToGain (0.0f + makeupGain);
    float state = 0.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    LookAhead lookAhead;

    // Prepared for the maximum block: channel 0 the level, channel 1 the gain
    // reduction and then the linear gain.
    juce::AudioBuffer<float> sideChain;
};
