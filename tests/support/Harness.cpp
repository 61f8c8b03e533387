/*
 * Provides the shared helpers the tests use: running a buffer through a processor in blocks of
 * varying size, optionally counting allocations, frees and locks per block with AllocationGuard,
 * setting parameters by ID, generating sine and seeded noise signals, and checking results. Every
 * block is a view onto the caller's buffer, so all processing happens in place. The analysis
 * helpers find the delay between input and output to a fraction of a sample, check for non-finite
 * or subnormal samples, and measure peak and RMS over a range.
 */
#include "Harness.h"
#include "AllocationGuard.h"
#include "dsp/NoDenormals.h"

#include <limits>

namespace kvtest
{
    void processInBlocks (juce::AudioBuffer<float>& buffer,
                          const std::vector<int>& blockSizes,
                          const std::function<void (juce::AudioBuffer<float>&)>& process)
    {
        const auto total = buffer.getNumSamples();
        size_t index = 0;

        for (int start = 0; start < total;)
        {
            // The sizes are used in turn, cycling, and each is at least 1 so the loop always moves
            // forward. For example, sizes {3, 5} over 10 samples give blocks of 3, 5 and 2.
            const auto size = juce::jmin (juce::jmax (1, blockSizes[index]), total - start);
            index = (index + 1) % blockSizes.size();
            // The block refers to the caller's channel memory at an offset, so processing writes
            // straight into the buffer.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, size);
            process (block);
            start += size;
        }
    }

    void processInBlocks (juce::AudioProcessor& processor,
                          juce::AudioBuffer<float>& buffer,
                          const std::vector<int>& blockSizes,
                          std::size_t* violations,
                          bool bypassed)
    {
        juce::MidiBuffer midi;

        auto process = [&] (juce::AudioBuffer<float>& block) {
            if (bypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
        };

        processInBlocks (buffer, blockSizes, [&] (juce::AudioBuffer<float>& block) {
            // A new guard wraps each block, and its counts are added to *violations, never reset,
            // so the caller sets the starting value.
            if (violations != nullptr)
            {
                AllocationGuard guard;
                process (block);
                *violations += guard.allocations() + guard.deallocations() + guard.locks();
            }
            else
            {
                process (block);
            }
        });
    }

    void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalisedValue)
    {
        for (auto* p : processor.getParameters())
        {
            // Only ranged parameters are matched by ID; other kinds of parameter are passed over.
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            {
                ranged->setValueNotifyingHost (normalisedValue);
                return;
            }
        }

        // When no ID matches, this asserts in debug builds and otherwise does nothing.
        jassertfalse;
    }

    juce::AudioBuffer<float> sine (double sampleRate, double frequency, float amplitude, int numSamples, int numChannels)
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            // Every channel gets the same value at each index.
            const auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

            for (int c = 0; c < numChannels; ++c)
                b.setSample (c, i, v);
        }

        return b;
    }

    juce::AudioBuffer<float> whiteNoise (int numSamples, float amplitude, int seed, int numChannels)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (numChannels, numSamples);

        // The channels are filled one after another from one generator, so each channel gets
        // different noise, and the whole buffer depends only on the seed, the channel count and
        // the length.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

        return b;
    }

    bool allFiniteAndNormal (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* d = buffer.getReadPointer (c);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (d[i]) || (d[i] != 0.0f && std::fpclassify (d[i]) == FP_SUBNORMAL))
                    return false;
        }

        return true;
    }

    bool flushesDenormals()
    {
        const NoDenormals guard;
        volatile auto smallest = std::numeric_limits<float>::min(); // read at run time, not folded
        // With the NoDenormals guard in scope, halving the smallest normal float gives zero only
        // if subnormal results are flushed.
        return smallest * 0.5f == 0.0f;
    }

    double correlationLag (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                           int channel, int from, int expectedLag, int span)
    {
        std::vector<double> sums;

        // One sum is taken for each of the 2 × span + 1 lags centred on the expected lag.
        for (int lag = expectedLag - span; lag <= expectedLag + span; ++lag)
        {
            double sum = 0.0;

            // Starting at max(from, lag) keeps i - lag from going below zero for non-negative
            // lags.
            for (int i = juce::jmax (from, lag); i < output.getNumSamples(); ++i)
                sum += (double) output.getSample (channel, i) * input.getSample (channel, i - lag);

            sums.push_back (sum);
        }

        // Leaving out both end sums makes sure the chosen peak has a neighbour on each side, which
        // needs span of at least 1.
        const auto top = (int) (std::max_element (sums.begin() + 1, sums.end() - 1) - sums.begin());
        const auto before = sums[(size_t) top - 1], at = sums[(size_t) top], after = sums[(size_t) top + 1];
        // Fits a parabola through the peak and its neighbours. For example, before 0, at 2 and
        // after 1 give 0.5 × (−1) / (−3) ≈ 0.167, which is added to the lag at the peak.
        return expectedLag - span + top + 0.5 * (before - after) / (before - 2.0 * at + after);
    }

    float peak (const juce::AudioBuffer<float>& buffer, int channel, int start, int num)
    {
        // A negative count means everything from start to the end of the buffer.
        if (num < 0)
            num = buffer.getNumSamples() - start;

        return buffer.getMagnitude (channel, start, num);
    }

    float rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int num)
    {
        if (num < 0)
            num = buffer.getNumSamples() - start;

        return buffer.getRMSLevel (channel, start, num);
    }
}
