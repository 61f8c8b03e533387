/*
 * Crossfades the processed block with the input delayed by the latency. Each block, pushDrySamples
 * writes the input into a two-channel ring whose size is a power of two, and mixWetSamples then
 * reads it back from latency samples before that block, so both sides line up. prepare sizes the
 * ring and must come before either call. The two gains ramp linearly over rampSeconds, and steady
 * all-wet or all-dry settings skip the per-sample mix.
 */
#include "KVPowerMixer.h"

#include "dsp/Ring.h"

namespace
{
    constexpr double rampSeconds = 0.05;
}

void KVPowerMixer::setWetProportion (float proportion)
{
    const auto wet = juce::jlimit (0.0f, 1.0f, proportion);
    dryGain.setTargetValue (1.0f - wet);
    wetGain.setTargetValue (wet);
}

void KVPowerMixer::prepare (double sampleRate, int maximumBlockSize, int latencyInSamples)
{
    dryGain.reset (sampleRate, rampSeconds);
    wetGain.reset (sampleRate, rampSeconds);

    // Room for a block beyond the latency: the block is pushed before the
    // delayed samples it is mixed with are read.
    latency = juce::jmax (0, latencyInSamples);
    // For example, a latency of 100 with blocks of 512 gives a size of 1024 and a mask of 1023.
    const auto size = juce::nextPowerOfTwo (latency + juce::jmax (1, maximumBlockSize));
    dryRing.setSize (2, size);
    dryRing.clear();
    ringMask = size - 1;
    writePosition = 0;
}

void KVPowerMixer::pushDrySamples (const juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();

    for (int channel = 0; channel < 2; ++channel)
        Ring::write (dryRing.getWritePointer (channel), ringMask + 1, writePosition, buffer.getReadPointer (channel), n);

    writePosition = (writePosition + n) & ringMask;
}

void KVPowerMixer::mixWetSamples (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    // writePosition has already moved past this block, so subtracting n finds the block's start
    // and subtracting latency goes that much further back. The mask wraps negative results:
    // position 10, n 512 and latency 100 give -602 & 1023 = 422.
    const auto readPosition = (writePosition - n - latency) & ringMask;
    const auto ramping = dryGain.isSmoothing() || wetGain.isSmoothing();

    if (! ramping && dryGain.getTargetValue() == 0.0f)
    {
        // Adding the dry side times 0 would change nothing.
        if (wetGain.getTargetValue() != 1.0f)
            buffer.applyGain (wetGain.getTargetValue());

        return;
    }

    if (! ramping && dryGain.getTargetValue() == 1.0f)
    {
        // The processed side times 0 adds nothing to the delayed input.
        for (int channel = 0; channel < 2; ++channel)
            Ring::read (dryRing.getReadPointer (channel), ringMask + 1, readPosition, buffer.getWritePointer (channel), n);

        return;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto* dryLeft = dryRing.getReadPointer (0);
    const auto* dryRight = dryRing.getReadPointer (1);

    for (int i = 0; i < n; ++i)
    {
        // Both ramps advance once per sample, so they stay in step.
        const auto wet = wetGain.getNextValue();
        const auto dry = dryGain.getNextValue();
        const auto at = (readPosition + i) & ringMask;
        left[i] = left[i] * wet + dryLeft[at] * dry;
        right[i] = right[i] * wet + dryRight[at] * dry;
    }
}
