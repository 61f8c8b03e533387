#include "Delay.h"

#include "Ring.h"

void Delay::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    delaySamples = (int) ((double) delaySeconds * spec.sampleRate);
    buffer.setSize ((int) spec.numChannels, delaySamples + (int) spec.maximumBlockSize);
    buffer.clear();
    writePosition = 0;
}

void Delay::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    // Only copies: the denormal mode does not matter here.
    auto& block = context.getOutputBlock();
    const auto numSamples = (int) block.getNumSamples();
    const auto ringLength = buffer.getNumSamples();

    if (ringLength == 0)
        return;

    jassert (numSamples <= (int) spec.maximumBlockSize);

    const auto numChannels = juce::jmin ((int) block.getNumChannels(), (int) spec.numChannels);

    // The ring holds the delay plus a whole block, so this block's writes
    // never reach the samples it reads.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer ((size_t) channel);
        auto* ring = buffer.getWritePointer (channel);

        Ring::write (ring, ringLength, writePosition, samples, numSamples);
        Ring::read (ring, ringLength, writePosition - delaySamples, samples, numSamples);
    }

    writePosition = Ring::wrap (writePosition + numSamples, ringLength);
}
