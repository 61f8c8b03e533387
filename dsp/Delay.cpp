#include "Delay.h"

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
    juce::ScopedNoDenormals noDenormals;

    auto& block = context.getOutputBlock();
    const auto numSamples = (int) block.getNumSamples();
    const auto ringLength = buffer.getNumSamples();

    if (ringLength == 0)
        return;

    jassert (numSamples <= (int) spec.maximumBlockSize);

    const auto normalise = [ringLength] (int position)
    {
        if (position < 0)
            position += ringLength;

        return position % ringLength;
    };

    const auto write = normalise (writePosition);
    const auto read = normalise (writePosition - delaySamples);
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), (int) spec.numChannels);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer ((size_t) channel);
        auto* ring = buffer.getWritePointer (channel);

        const auto firstWrite = juce::jmin (ringLength - write, numSamples);
        juce::FloatVectorOperations::copy (ring + write, samples, firstWrite);
        juce::FloatVectorOperations::copy (ring, samples + firstWrite, numSamples - firstWrite);

        const auto firstRead = juce::jmin (ringLength - read, numSamples);
        juce::FloatVectorOperations::copy (samples, ring + read, firstRead);
        juce::FloatVectorOperations::copy (samples + firstRead, ring, numSamples - firstRead);
    }

    writePosition = (writePosition + numSamples) % ringLength;
}
