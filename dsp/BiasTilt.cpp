#include "BiasTilt.h"

#include <limits>

namespace
{
    constexpr int biasSteps = 1000;             // counted in host samples, advanced a chunk at a time
    constexpr double lowShelfHz = 250.0;
    constexpr double highShelfHz = 1200.0;
    constexpr float mostCutDb = -6.0f, mostBoostDb = 6.0f;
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
    bias.reset (biasSteps);
}

void BiasTilt::process (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto rate = (double) sampleRate;

    // Designs depend only on the bias value, so an unchanged value reuses the last one.
    auto designedBias = std::numeric_limits<float>::quiet_NaN();

    for (int start = 0; start < n; start += chunkSize)
    {
        const auto count = juce::jmin (chunkSize, n - start);
        const auto b = bias.getCurrentValue();

        if (b != designedBias)
        {
            AudioFilter::BiquadParam lowShelfDesign;
            AudioFilter::ParametricCreator::createMZTiStage (lowShelfDesign, lowShelfHz, biasGainRange.convertFrom0to1 (1.0f - b),
                                                             rate, AudioFilter::FilterType::LowShelf);
            biasLowShelf.setFromBiquad (lowShelfDesign);

            AudioFilter::BiquadParam highShelfDesign;
            AudioFilter::ParametricCreator::createMZTiStage (highShelfDesign, highShelfHz, biasGainRange.convertFrom0to1 (b),
                                                             rate, AudioFilter::FilterType::HighShelf);
            biasHighShelf.setFromBiquad (highShelfDesign);

            designedBias = b;
        }

        const float* blockIn[] = { buffer.getReadPointer (0, start), buffer.getReadPointer (1, start) };
        float* blockOut[] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        float* between[] = { betweenShelves[0], betweenShelves[1] };

        biasLowShelf.process (blockIn, between, count);
        biasHighShelf.process (between, blockOut, count);

        bias.skip (count);
    }
}
