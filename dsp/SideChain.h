#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// What the tape model's compressor and limiter do alike in their side chains.
namespace SideChain
{
    // level = max (|left|, |right|) sample by sample: one level for both
    // channels keeps the stereo image in place. `scratch` holds as many samples.
    void takeLinkedLevel (const juce::AudioBuffer<float>& block, float* level, float* scratch, int numSamples);

    // The linear level under which a soft knee surely asks for no reduction,
    // so the logarithm can be skipped; the margin keeps the shortcut from
    // deciding a case the logarithm could round the other way.
    inline float clearlyBelowKnee (float thresholdDb, float kneeHalfDb) noexcept
    {
        constexpr float marginDb = 0.01f;
        return juce::Decibels::decibelsToGain (thresholdDb - kneeHalfDb - marginDb);
    }

    // Gain reduction in dB of a soft-knee curve for a level `overshoot` dB
    // above the threshold: none below the knee, quadratic across it, `slope`
    // dB per dB above it. A NaN level asks for none.
    inline float softKneeReduction (float overshoot, float knee, float kneeHalf, float slope) noexcept
    {
        if (! (overshoot > -kneeHalf))
            return 0.0f;

        if (overshoot <= kneeHalf)
            return 0.5f * slope * (overshoot + kneeHalf) * (overshoot + kneeHalf) / knee;

        return slope * overshoot;
    }

    // juce::Decibels::decibelsToGain with its -100 dB floor, within a last bit.
    float decibelsToGain (float decibels) noexcept;

    // Gain reductions in dB to linear gains, the make-up added first, in place.
    void toGains (float* values, int numSamples, float makeupDb);
}
