#include "dsp/BiasTilt.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

namespace
{
    // `targetAt` gives the "Bias" target set at a block's start (negative: none).
    void render (BiasTilt& tilt, juce::AudioBuffer<float>& buffer, const std::vector<int>& blocks,
                 const std::function<float (int)>& targetAt)
    {
        int start = 0;

        kvtest::processInBlocks (buffer, blocks, [&] (juce::AudioBuffer<float>& b) {
            if (targetAt (start) >= 0.0f)
                tilt.setBias (targetAt (start));

            tilt.process (b);
            start += b.getNumSamples();
        });
    }

    // Both shelves redesigned from the smoothed "Bias" at every 32-sample
    // chunk of each block and run one after the other, nothing skipped.
    void renderExactly (juce::AudioBuffer<float>& buffer, const std::vector<int>& blocks, double rate,
                        float initialBias, const std::function<float (int)>& targetAt)
    {
        const BiasTilt ranges;
        MZTiStage low, high;
        juce::SmoothedValue<float> bias (initialBias);
        bias.reset (1000);
        int start = 0;

        kvtest::processInBlocks (buffer, blocks, [&] (juce::AudioBuffer<float>& b) {
            if (targetAt (start) >= 0.0f)
                bias.setTargetValue (targetAt (start));

            for (int chunk = 0; chunk < b.getNumSamples(); chunk += 32)
            {
                const auto count = juce::jmin (32, b.getNumSamples() - chunk);
                const auto value = bias.getCurrentValue();
                AudioFilter::BiquadParam lowDesign, highDesign;
                AudioFilter::ParametricCreator::createMZTiStage (lowDesign, 250.0, ranges.biasGainRange.convertFrom0to1 (1.0f - value),
                                                                 rate, AudioFilter::FilterType::LowShelf);
                AudioFilter::ParametricCreator::createMZTiStage (highDesign, 1200.0, ranges.biasGainRange.convertFrom0to1 (value),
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
    }
}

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

    auto input = kvtest::whiteNoise (12000, 0.5f, 12);
    auto output = input;

    // "Bias" moves at the first block and again a third of the way in, holding still between.
    const auto targetAt = [] (int start) { return start == 0 ? 0.9f : (start >= 4000 ? 0.35f : -1.0f); };
    render (tilt, output, blocks, targetAt);
    renderExactly (input, blocks, rate, 0.2f, targetAt);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

// At 0.5 both shelves are flat and sleep: the output is the exact one up to
// the shelves' rounding. A move away from 0.5 mid-render wakes them settled,
// so that there is no step and not even a short transient beyond that
// rounding (-120 dBFS); a move back to 0.5 puts them to sleep again.
TEST (BiasTilt, FlatShelvesSleepAndWakeSeamlessly)
{
    for (const auto rate : { 22050.0, 48000.0, 192000.0 })
    {
        const std::vector<int> blocks { 512, 37, 1, 100 };
        const auto wake = (int) (0.25 * rate) + 13, sleepAgain = (int) (0.75 * rate);
        const auto targetAt = [=] (int start) { return start >= sleepAgain ? 0.5f : (start >= wake ? 0.9f : -1.0f); };

        BiasTilt tilt;
        tilt.setBias (0.5f);
        tilt.prepare ({ rate, 512, 2 });

        auto exact = kvtest::whiteNoise ((int) rate, 0.5f, 7);
        auto output = exact;
        render (tilt, output, blocks, targetAt);
        renderExactly (exact, blocks, rate, 0.5f, targetAt);

        float largestDifference = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < exact.getNumSamples(); ++i)
                largestDifference = juce::jmax (largestDifference, std::abs (output.getSample (c, i) - exact.getSample (c, i)));

        EXPECT_LE (largestDifference, 1.0e-6f) << "rate " << rate;
    }
}
