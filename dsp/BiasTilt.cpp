#include "BiasTilt.h"

#include "Ring.h"

#include <limits>

namespace
{
    constexpr int biasSteps = 1000; // counted in host samples, advanced a chunk at a time
    constexpr double lowShelfHz = 250.0;
    constexpr double highShelfHz = 1200.0;
    constexpr float mostCutDb = -6.0f, mostBoostDb = 6.0f;
    constexpr float flatBias = 0.5f;

    // Inputs a waking shelf is settled on: the flat low shelf's decay (time
    // constant 0.9 ms) leaves its cleared states 1e-8 from the running ones.
    constexpr double settlingSeconds = 0.016;
}

BiasTilt::BiasTilt()
    : biasGainRange (mostCutDb, mostBoostDb, 0.0f)
{
}

void BiasTilt::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    biasLowShelf.reset();
    biasHighShelf.reset();
    designedBias = std::numeric_limits<float>::quiet_NaN();
    resting = false;
    restingInput.setSize (2, (int) std::ceil (settlingSeconds * spec.sampleRate));
    restingWrite = restingCount = 0;
    bias.reset (biasSteps);
}

void BiasTilt::design (float value)
{
    const auto rate = (double) sampleRate;

    AudioFilter::BiquadParam lowShelfDesign;
    AudioFilter::ParametricCreator::createMZTiStage (lowShelfDesign, lowShelfHz, biasGainRange.convertFrom0to1 (1.0f - value),
                                                     rate, AudioFilter::FilterType::LowShelf);
    biasLowShelf.setFromBiquad (lowShelfDesign);

    AudioFilter::BiquadParam highShelfDesign;
    AudioFilter::ParametricCreator::createMZTiStage (highShelfDesign, highShelfHz, biasGainRange.convertFrom0to1 (value),
                                                     rate, AudioFilter::FilterType::HighShelf);
    biasHighShelf.setFromBiquad (highShelfDesign);

    designedBias = value;
}

void BiasTilt::process (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    // At rest on 0.5 both shelves are flat: their output is their input up to
    // rounding, so they sleep, keeping only the latest inputs.
    if (! bias.isSmoothing() && bias.getCurrentValue() == flatBias)
    {
        const auto length = restingInput.getNumSamples();
        const auto count = juce::jmin (n, length);

        for (int c = 0; c < 2; ++c)
            Ring::write (restingInput.getWritePointer (c), length, restingWrite, channels[c] + n - count, count);

        restingWrite = (restingWrite + count) % length;
        restingCount = juce::jmin (length, restingCount + count);
        resting = true;
        return;
    }

    // The ramp away from 0.5 starts from a flat design: the cleared shelves
    // run flat over the kept inputs, oldest first, and so wake where they
    // would be had they never slept.
    if (resting)
    {
        design (bias.getCurrentValue());
        biasLowShelf.reset();
        biasHighShelf.reset();

        const auto length = restingInput.getNumSamples();
        const auto oldest = Ring::wrap (restingWrite - restingCount, length);

        for (const auto& [from, count] : { std::pair { oldest, juce::jmin (restingCount, length - oldest) },
                                          std::pair { 0, restingCount - juce::jmin (restingCount, length - oldest) } })
        {
            float* kept[] = { restingInput.getWritePointer (0, from), restingInput.getWritePointer (1, from) };
            biasLowShelf.process (kept, kept, count);
            biasHighShelf.process (kept, kept, count);
        }

        restingCount = 0;
        resting = false;
    }

    for (int start = 0; start < n; start += chunkSize)
    {
        const auto count = juce::jmin (chunkSize, n - start);
        const auto b = bias.getCurrentValue();

        // Designs depend only on the bias value, so an unchanged value keeps the last one.
        if (b != designedBias)
            design (b);

        // Local copies keep the states in registers through the chunk.
        auto low = biasLowShelf, high = biasHighShelf;

        for (int i = start; i < start + count; ++i)
        {
            const auto y = high.processSample (low.processSample (TapeFilters::Pair { channels[0][i], channels[1][i] }));
            channels[0][i] = y[0];
            channels[1][i] = y[1];
        }

        biasLowShelf = low;
        biasHighShelf = high;
        bias.skip (count);
    }
}
