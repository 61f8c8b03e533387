#include "Compressor.h"

void Compressor::setAttack (double seconds)      { levelDetector.setAttack (seconds); }
void Compressor::setRelease (double seconds)     { levelDetector.setRelease (seconds); }
void Compressor::setThreshold (float thresholdDb) { gainComputer.setThreshold (thresholdDb); }
void Compressor::setRatio (float ratio)          { gainComputer.setRatio (ratio); }
void Compressor::setMakeup (float makeupDb)      { makeupGain = makeupDb; }
void Compressor::setMix (float newMix)           { mix = newMix; }

void Compressor::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto maximumBlockSize = (int) spec.maximumBlockSize;

    levelDetector.prepare (spec.sampleRate);
    dryBuffer.setSize (2, maximumBlockSize);
    dryBuffer.clear();
    sideChain.resize ((size_t) maximumBlockSize, 0.0f);
}

void Compressor::detectReduction (const juce::AudioBuffer<float>& block)
{
    using FVO = juce::FloatVectorOperations;

    const auto numSamples = block.getNumSamples();
    auto* gains = sideChain.data();
    auto* scratch = dryBuffer.getWritePointer (0);

    // One level for both channels keeps the stereo image in place.
    FVO::abs (gains, block.getReadPointer (0), numSamples);
    FVO::abs (scratch, block.getReadPointer (1), numSamples);
    FVO::max (gains, gains, scratch, numSamples);

    gainComputer.process (gains, numSamples);
    levelDetector.process (gains, numSamples);
}

void Compressor::convertToGains (int numSamples)
{
    auto* gains = sideChain.data();

    // The smoothed reduction often repeats (steady levels, no reduction at all).
    auto lastReduction = gains[0];
    auto lastGain = juce::Decibels::decibelsToGain (lastReduction + makeupGain);

    for (int i = 0; i < numSamples; ++i)
    {
        if (gains[i] != lastReduction)
        {
            lastReduction = gains[i];
            lastGain = juce::Decibels::decibelsToGain (lastReduction + makeupGain);
        }

        gains[i] = lastGain;
    }
}

void Compressor::process (juce::AudioBuffer<float>& block)
{
    using FVO = juce::FloatVectorOperations;

    const auto numSamples = block.getNumSamples();
    jassert (block.getNumChannels() == 2 && numSamples <= (int) sideChain.size());

    if (numSamples <= 0)
        return;

    detectReduction (block);

    // Fully dry: the mix would give back the input exactly, so only the
    // detector needed to run.
    if (mix == 0.0f)
        return;

    convertToGains (numSamples);
    const auto* gains = sideChain.data();

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = block.getWritePointer (channel);

        if (mix == 1.0f)
        {
            FVO::multiply (samples, gains, numSamples);
            continue;
        }

        auto* dry = dryBuffer.getWritePointer (channel);

        FVO::copy (dry, samples, numSamples);
        FVO::multiply (samples, gains, numSamples);
        FVO::multiply (samples, mix, numSamples);
        FVO::addWithMultiply (samples, dry, 1.0f - mix, numSamples);
    }
}

void Compressor::process (juce::AudioBuffer<float>& block, const float* mixPerSample)
{
    const auto numSamples = block.getNumSamples();
    jassert (block.getNumChannels() == 2 && numSamples <= (int) sideChain.size());

    if (numSamples <= 0)
        return;

    detectReduction (block);
    convertToGains (numSamples);
    const auto* gains = sideChain.data();

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = block.getWritePointer (channel);

        // The steady mix's arithmetic, one mix value per sample.
        for (int i = 0; i < numSamples; ++i)
        {
            const auto m = mixPerSample[i];
            samples[i] = samples[i] * gains[i] * m + samples[i] * (1.0f - m);
        }
    }
}
