/*
 * Applies the Bias tilt to a stereo block in place. The block is cut into chunks of chunkSize
 * samples; each chunk reads the smoothed bias once, redesigns both shelves only when that value
 * has changed, runs every sample through the low shelf and then the high shelf as one stereo pair,
 * and then advances the smoother by the chunk's length.
 */
#include "BiasTilt.h"

#include <limits>

namespace
{
    constexpr int biasSteps = 1000; // counted in host samples, advanced a chunk at a time
    constexpr double lowShelfHz = 250.0;
    constexpr double highShelfHz = 1200.0;
    constexpr float mostCutDb = -6.0f, mostBoostDb = 6.0f;
}

// The range runs from -6 dB to +6 dB with an interval of 0, so the gain changes continuously.
BiasTilt::BiasTilt()
    : biasGainRange (mostCutDb, mostBoostDb, 0.0f)
{
}

void BiasTilt::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    biasLowShelf.reset();
    biasHighShelf.reset();
    // NaN compares unequal to every bias value, so the first chunk after preparing always designs.
    designedBias = std::numeric_limits<float>::quiet_NaN();
    // Ramps toward later targets last 1000 samples.
    bias.reset (biasSteps);
}

void BiasTilt::process (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto rate = (double) sampleRate;
    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    for (int start = 0; start < n; start += chunkSize)
    {
        const auto count = juce::jmin (chunkSize, n - start);
        // One value per chunk: the smoother only moves at the skip below.
        const auto b = bias.getCurrentValue();

        // Designs depend only on the bias value, so an unchanged value keeps the last one.
        if (b != designedBias)
        {
            AudioFilter::BiquadParam lowShelfDesign;
            // The low shelf takes 1 - b and the high shelf takes b. For example, b = 0.5 gives 0
            // dB on both (flat), and b = 1 gives -6 dB low and +6 dB high.
            AudioFilter::ParametricCreator::createMZTiStage (lowShelfDesign, lowShelfHz, biasGainRange.convertFrom0to1 (1.0f - b),
                                                             rate, AudioFilter::FilterType::LowShelf);
            biasLowShelf.setFromBiquad (lowShelfDesign);

            AudioFilter::BiquadParam highShelfDesign;
            AudioFilter::ParametricCreator::createMZTiStage (highShelfDesign, highShelfHz, biasGainRange.convertFrom0to1 (b),
                                                             rate, AudioFilter::FilterType::HighShelf);
            biasHighShelf.setFromBiquad (highShelfDesign);

            designedBias = b;
        }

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
        // Advances the ramp by exactly the samples just filtered, so the next chunk reads the
        // value that has been reached.
        bias.skip (count);
    }

    // Runs once per block, not once per chunk.
    biasLowShelf.flushSilence();
    biasHighShelf.flushSilence();
}
