#include "KVLimiter.h"

#include <cmath>

void KVLimiter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    const auto rate = (float) sampleRate;
    attackCoefficient = 1.0f - std::exp (-1.0f / (attackTime * rate));
    releaseCoefficient = 1.0f - std::exp (-1.0f / (releaseTime * rate));

    lookAhead.prepare (sampleRate, (int) spec.maximumBlockSize);
    delay.prepare ({ sampleRate, spec.maximumBlockSize, 2 });
    sideChain.setSize (2, (int) spec.maximumBlockSize);
}

void KVLimiter::process (juce::AudioBuffer<float>& block)
{
    using FVO = juce::FloatVectorOperations;

    const auto numSamples = block.getNumSamples();
    jassert (block.getNumChannels() == 2 && numSamples <= sideChain.getNumSamples());

    auto* level = sideChain.getWritePointer (0);
    auto* reduction = sideChain.getWritePointer (1);

    FVO::abs (level, block.getReadPointer (0), numSamples);
    FVO::abs (reduction, block.getReadPointer (1), numSamples);
    FVO::max (level, level, reduction, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto overshoot = std::log10 (level[i]) * 20.0f - threshold;
        float target;

        if (overshoot <= -kneeHalf)
            target = 0.0f;
        else if (overshoot <= kneeHalf)
            target = 0.5f * slope * (overshoot + kneeHalf) * (overshoot + kneeHalf) / knee;
        else
            target = slope * overshoot;

        const auto difference = target - state;
        state += (difference < 0.0f ? attackCoefficient : releaseCoefficient) * difference;
        reduction[i] = state;
    }

    juce::dsp::AudioBlock<float> audio (block);
    delay.process (juce::dsp::ProcessContextReplacing<float> (audio));

    // Reductions come back aligned with the delayed audio, faded in ahead of each dip.
    lookAhead.pushGains (reduction, numSamples);
    lookAhead.rampToDips();
    lookAhead.readGains (reduction, numSamples);

    for (int i = 0; i < numSamples; ++i)
        reduction[i] = juce::Decibels::decibelsToGain (reduction[i] + makeupGain);

    FVO::multiply (block.getWritePointer (0), reduction, numSamples);
    FVO::multiply (block.getWritePointer (1), reduction, numSamples);
}
