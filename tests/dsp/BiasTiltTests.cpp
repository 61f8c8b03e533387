#include "dsp/BiasTilt.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

// The tilt steps both shelves inside one loop and keeps its design while
// "Bias" holds still, across blocks too; sample for sample it is the two
// shelves run one after the other, each redesigned from the smoothed value
// at every 32-sample chunk from each block's start.
TEST (BiasTilt, MatchesBothShelvesRedesignedEveryChunk)
{
    constexpr double rate = 44100.0;
    const std::vector<int> blocks { 512, 37, 1, 100 };

    BiasTilt tilt;
    tilt.setBias (0.2f);
    tilt.prepare ({ rate, 512, 2 });

    MZTiStage low, high;
    juce::SmoothedValue<float> bias (0.2f);
    bias.reset (1000);

    auto input = kvtest::whiteNoise (12000, 0.5f, 12);
    auto output = input;

    // "Bias" moves at the first block and again a third of the way in, holding still between.
    const auto targetAt = [] (int start) { return start == 0 ? 0.9f : (start >= 4000 ? 0.35f : -1.0f); };
    int start = 0;

    kvtest::processInBlocks (output, blocks, [&] (juce::AudioBuffer<float>& b) {
        if (targetAt (start) >= 0.0f)
            tilt.setBias (targetAt (start));

        tilt.process (b);
        start += b.getNumSamples();
    });

    start = 0;
    kvtest::processInBlocks (input, blocks, [&] (juce::AudioBuffer<float>& b) {
        if (targetAt (start) >= 0.0f)
            bias.setTargetValue (targetAt (start));

        for (int chunk = 0; chunk < b.getNumSamples(); chunk += 32)
        {
            const auto count = juce::jmin (32, b.getNumSamples() - chunk);
            const auto value = bias.getCurrentValue();
            AudioFilter::BiquadParam lowDesign, highDesign;
            AudioFilter::ParametricCreator::createMZTiStage (lowDesign, 250.0, tilt.biasGainRange.convertFrom0to1 (1.0f - value),
                                                             rate, AudioFilter::FilterType::LowShelf);
            AudioFilter::ParametricCreator::createMZTiStage (highDesign, 1200.0, tilt.biasGainRange.convertFrom0to1 (value),
                                                             rate, AudioFilter::FilterType::HighShelf);
            low.setFromBiquad (lowDesign);
            high.setFromBiquad (highDesign);

            float* samples[] = { b.getWritePointer (0, chunk), b.getWritePointer (1, chunk) };
            low.process (samples, samples, count);
            high.process (samples, samples, count);
            bias.skip (count);
        }

        start += b.getNumSamples();
    });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}
