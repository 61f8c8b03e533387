#include "KVLimiter.h"

#include <cmath>

namespace
{
    // Share of the distance to the target that the smoothed reduction covers
    // per sample; a time of 0 is instant.
    float coefficientFor (float seconds, float rate)
    {
        return seconds > 0.0f ? 1.0f - std::exp (-1.0f / (seconds * rate)) : 1.0f;
    }
}

void KVLimiter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    const auto rate = (float) sampleRate;
    attackCoefficient = coefficientFor (attackTime, rate);
    releaseCoefficient = coefficientFor (releaseTime, rate);

    delay.prepare ({ sampleRate, spec.maximumBlockSize, 2 });
    lookAhead.prepare (delay.getDelaySamples(), (int) spec.maximumBlockSize);
    sideChain.setSize (2, (int) spec.maximumBlockSize);
}

void KVLimiter::process (juce::AudioBuffer<float>& block)
{
    const auto numSamples = block.getNumSamples();
    jassert (block.getNumChannels() == 2 && numSamples <= sideChain.getNumSamples());

    if (numSamples <= 0)
        return;

    auto* level = sideChain.getWritePointer (0);
    auto* reduction = sideChain.getWritePointer (1);

    SideChain::takeLinkedLevel (block, level, reduction, numSamples);

    // Locals: the stores into the side chain could otherwise alias the members.
    const auto kneeWidth = knee, kneeLevel = belowKnee, halfKnee = kneeHalf, ceiling = threshold, reductionSlope = slope;
    const auto attack = attackCoefficient, release = releaseCoefficient;
    auto smoothed = state;
    auto reducing = false;

    for (int i = 0; i < numSamples; ++i)
    {
        // The level without a floor: silence is -inf dB. A NaN level asks for
        // no reduction instead of poisoning the state.
        const auto overshoot = level[i] < kneeLevel ? -halfKnee - 1.0f
                                                    : std::log10 (level[i]) * 20.0f - ceiling;
        const auto target = SideChain::softKneeReduction (overshoot, kneeWidth, halfKnee, reductionSlope);

        const auto difference = target - smoothed;
        smoothed += (difference < 0.0f ? attack : release) * difference;
        reduction[i] = smoothed;
        reducing |= smoothed != 0.0f;
    }

    state = smoothed;

    juce::dsp::AudioBlock<float> audio (block);
    delay.process (juce::dsp::ProcessContextReplacing<float> (audio));

    // Reductions come back aligned with the delayed audio, faded in ahead of each dip.
    lookAhead.pushGains (reduction, numSamples, reducing);

    // A block without reduction has no dip to fade into.
    if (reducing)
        lookAhead.rampToDips();

    // No reduction anywhere in the look-ahead: every gain is the make-up's,
    // as converting the block's ±0 reductions would give.
    if (! reducing && lookAhead.holdsNoReduction())
    {
        juce::FloatVectorOperations::multiply (block.getWritePointer (0), gainWithoutReduction, numSamples);
        juce::FloatVectorOperations::multiply (block.getWritePointer (1), gainWithoutReduction, numSamples);
        return;
    }

    lookAhead.readGains (reduction, numSamples);
    SideChain::toGains (reduction, numSamples, makeupGain);

    juce::FloatVectorOperations::multiply (block.getWritePointer (0), reduction, numSamples);
    juce::FloatVectorOperations::multiply (block.getWritePointer (1), reduction, numSamples);
}
