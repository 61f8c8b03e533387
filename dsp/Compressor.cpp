/*
 * Stereo-linked compression in place, in a fixed order. The shared sideChain buffer first holds
 * the linked level, with rightLevel as scratch. GainComputer turns it into a dB reduction,
 * LevelDetector smooths it, and SideChain::toGains makes linear gains with make-up. Those gains
 * are then blended with the dry signal. prepare must come first, because it sizes both buffers for
 * the largest block.
 */
#include "Compressor.h"

#include "SideChain.h"

void Compressor::setAttack (double seconds) { levelDetector.setAttack (seconds); }
void Compressor::setRelease (double seconds) { levelDetector.setRelease (seconds); }
void Compressor::setThreshold (float thresholdDb) { gainComputer.setThreshold (thresholdDb); }
void Compressor::setRatio (float ratio) { gainComputer.setRatio (ratio); }
void Compressor::setMakeup (float makeupDb) { makeupGain = makeupDb; }

void Compressor::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto maximumBlockSize = (int) spec.maximumBlockSize;

    levelDetector.prepare (spec.sampleRate);
    // process asserts that every block fits these sizes.
    sideChain.resize ((size_t) maximumBlockSize, 0.0f);
    rightLevel.resize ((size_t) maximumBlockSize, 0.0f);
}

void Compressor::process (juce::AudioBuffer<float>& block, const float* mixPerSample)
{
    const auto numSamples = block.getNumSamples();
    jassert (block.getNumChannels() == 2 && numSamples <= (int) sideChain.size());

    if (numSamples <= 0)
        return;

    // Runs even for a fully dry mix, so the detector's smoothing keeps following the input.
    detectReduction (block);

    // A mix that holds still over the block takes the whole-vector path;
    // fully dry gives back the input exactly, so only the detector needed to run.
    const auto mixRange = juce::FloatVectorOperations::findMinAndMax (mixPerSample, numSamples);
    // The range is empty only when its minimum equals its maximum, which means every mix value is
    // the same.
    const auto steady = mixRange.isEmpty();

    if (steady && mixRange.getStart() == 0.0f)
        return;

    SideChain::toGains (sideChain.data(), numSamples, makeupGain);

    if (steady)
        applySteadyMix (block, mixRange.getStart());
    else
        applyMovingMix (block, mixPerSample);
}

void Compressor::detectReduction (const juce::AudioBuffer<float>& block)
{
    const auto numSamples = block.getNumSamples();
    auto* gains = sideChain.data();

    SideChain::takeLinkedLevel (block, gains, rightLevel.data(), numSamples);
    gainComputer.process (gains, numSamples);
    levelDetector.process (gains, numSamples);
}

void Compressor::applySteadyMix (juce::AudioBuffer<float>& block, float mix)
{
    const auto numSamples = block.getNumSamples();
    const auto* gains = sideChain.data();
    const auto dryShare = 1.0f - mix;

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = block.getWritePointer (channel);

        // A mix of exactly 1 is the plain gain multiply.
        if (mix == 1.0f)
        {
            juce::FloatVectorOperations::multiply (samples, gains, numSamples);
            continue;
        }

        // Compressed, scaled by the mix, plus the dry share: one pass, no copy.
        for (int i = 0; i < numSamples; ++i)
            samples[i] = samples[i] * gains[i] * mix + samples[i] * dryShare;
    }
}

void Compressor::applyMovingMix (juce::AudioBuffer<float>& block, const float* mixPerSample)
{
    const auto numSamples = block.getNumSamples();
    const auto* gains = sideChain.data();

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = block.getWritePointer (channel);

        // The steady mix's arithmetic, one mix value per sample.
        for (int i = 0; i < numSamples; ++i)
        {
            const auto m = mixPerSample[i];
            // m = 0 returns the dry sample; m = 1 returns the fully compressed one.
            samples[i] = samples[i] * gains[i] * m + samples[i] * (1.0f - m);
        }
    }
}
