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

    if (numSamples <= 0)
        return;

    auto* level = sideChain.getWritePointer (0);
    auto* reduction = sideChain.getWritePointer (1);

    FVO::abs (level, block.getReadPointer (0), numSamples);
    FVO::abs (reduction, block.getReadPointer (1), numSamples);
    FVO::max (level, level, reduction, numSamples);

    // Levels clearly under the knee need no logarithm (see GainComputer).
    const auto belowKnee = juce::Decibels::decibelsToGain (threshold - kneeHalf - 0.01f);

    // Locals: the stores into the side chain could otherwise alias the members.
    const auto kneeWidth = knee, halfKnee = kneeHalf, ceiling = threshold, reductionSlope = slope;
    const auto attack = attackCoefficient, release = releaseCoefficient;
    auto smoothed = state;

    for (int i = 0; i < numSamples; ++i)
    {
        float target;
        const auto overshoot = level[i] < belowKnee ? -halfKnee - 1.0f
                                                    : std::log10 (level[i]) * 20.0f - ceiling;

        // Written so that a NaN level asks for no reduction instead of poisoning the state.
        if (! (overshoot > -halfKnee))
            target = 0.0f;
        else if (overshoot <= halfKnee)
            target = 0.5f * reductionSlope * (overshoot + halfKnee) * (overshoot + halfKnee) / kneeWidth;
        else
            target = reductionSlope * overshoot;

        const auto difference = target - smoothed;
        smoothed += (difference < 0.0f ? attack : release) * difference;
        reduction[i] = smoothed;
    }

    state = smoothed;

    juce::dsp::AudioBlock<float> audio (block);
    delay.process (juce::dsp::ProcessContextReplacing<float> (audio));

    // Reductions come back aligned with the delayed audio, faded in ahead of each dip.
    lookAhead.pushGains (reduction, numSamples);
    lookAhead.rampToDips();
    lookAhead.readGains (reduction, numSamples);

    // Mostly the reduction is 0 dB or repeats; convert only what changed.
    auto lastReduction = reduction[0];
    auto lastGain = juce::Decibels::decibelsToGain (lastReduction + makeupGain);

    for (int i = 0; i < numSamples; ++i)
    {
        if (reduction[i] != lastReduction)
        {
            lastReduction = reduction[i];
            lastGain = juce::Decibels::decibelsToGain (lastReduction + makeupGain);
        }

        reduction[i] = lastGain;
    }

    FVO::multiply (block.getWritePointer (0), reduction, numSamples);
    FVO::multiply (block.getWritePointer (1), reduction, numSamples);
}
