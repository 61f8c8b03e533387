#include "dsp/LevelDependentLowPass.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

namespace
{
    void prepare (LevelDependentLowPass& lowPass, double rate, int block)
    {
        lowPass.prepare ({ rate, (juce::uint32) block, 2 });
    }

    void run (LevelDependentLowPass& lowPass, juce::AudioBuffer<float>& buffer, std::vector<int> blocks = { 512 })
    {
        kvtest::processInBlocks (buffer, blocks, [&] (juce::AudioBuffer<float>& b) { lowPass.process (b); });
    }

    float cutoff (const LevelDependentLowPass& lowPass)    { return lowPass.getDynamicLowPass().getCutoffFrequency(); }
    float resonance (const LevelDependentLowPass& lowPass) { return lowPass.getDynamicLowPass().getResonance(); }
}

TEST (LevelDependentLowPass, RangeMappings)
{
    LevelDependentLowPass lowPass;

    const auto& cutoff = lowPass.cutoffRange;
    const auto& resonance = lowPass.resonanceRange;

    // (range, proportion, value, tolerance)
    const struct { const juce::NormalisableRange<float>& range; float q; float value; float tolerance; } cases[] = {
        { cutoff, 0.0f, 50.0f, 0.0f }, { cutoff, 0.25f, 223.2f, 0.1f }, { cutoff, 0.5f, 2000.0f, 0.1f },
        { cutoff, 0.75f, 8086.4f, 0.1f }, { cutoff, 1.0f, 22000.0f, 0.0f },
        { resonance, 0.0f, 0.1f, 0.0f }, { resonance, 0.25f, 0.1595f, 1.0e-4f }, { resonance, 0.5f, 0.35f, 1.0e-5f },
        { resonance, 0.75f, 0.6788f, 1.0e-4f }, { resonance, 1.0f, 1.15f, 1.0e-6f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.range.convertFrom0to1 (c.q), c.value, c.tolerance) << (&c.range == &cutoff ? "cutoff" : "resonance") << " at " << c.q;
}

TEST (LevelDependentLowPass, SilenceOpensTheLowPass)
{
    LevelDependentLowPass lowPass;
    lowPass.setFrequencyResponse (1.0f);
    prepare (lowPass, 48000.0, 512);

    auto loud = kvtest::sine (48000.0, 300.0, 0.9f, 48000);
    run (lowPass, loud);
    EXPECT_LT (cutoff (lowPass), 2000.0f);
    EXPECT_LT (resonance (lowPass), 0.5f);

    juce::AudioBuffer<float> quiet (2, 96000);
    quiet.clear();
    run (lowPass, quiet);
    EXPECT_EQ (cutoff (lowPass), 22000.0f);
    EXPECT_FLOAT_EQ (resonance (lowPass), 1.15f);
}

TEST (LevelDependentLowPass, OnlyTheLeftChannelSteersTheLowPass)
{
    constexpr double rate = 44100.0;
    const auto noise = kvtest::whiteNoise (22050, 0.1f, 5);

    // Right-channel noise alone, then with a loud left channel beside it.
    float rightRms[2] = {};

    for (int leftLoud = 0; leftLoud < 2; ++leftLoud)
    {
        LevelDependentLowPass lowPass;
        lowPass.setFrequencyResponse (1.0f);
        prepare (lowPass, rate, 512);

        auto buffer = kvtest::sine (rate, 200.0, leftLoud ? 0.5f : 0.0f, 22050);
        buffer.copyFrom (1, 0, noise, 1, 0, 22050);
        run (lowPass, buffer);

        if (leftLoud == 0)
        {
            EXPECT_EQ (cutoff (lowPass), 22000.0f);
            EXPECT_FLOAT_EQ (resonance (lowPass), 1.15f);
        }
        else
        {
            EXPECT_LT (cutoff (lowPass), 3000.0f);
        }

        rightRms[leftLoud] = kvtest::rms (buffer, 1, 11025, 11025);
    }

    EXPECT_LT (rightRms[1], 0.5f * rightRms[0]);
}

TEST (LevelDependentLowPass, FrequencyResponseSetsHowFarLevelDarkens)
{
    float cutoffs[2] = {};

    for (int i = 0; i < 2; ++i)
    {
        LevelDependentLowPass lowPass;
        lowPass.setFrequencyResponse ((float) i);
        prepare (lowPass, 44100.0, 512);

        auto buffer = kvtest::sine (44100.0, 200.0, 0.5f, 22050);
        run (lowPass, buffer);
        cutoffs[i] = cutoff (lowPass);
    }

    // At 0 the level still counts, 20 dB down.
    EXPECT_LT (cutoffs[0], 21000.0f);
    EXPECT_LT (cutoffs[1], 0.5f * cutoffs[0]);
}

TEST (LevelDependentLowPass, UpdatesEveryEightSamplesFromEachBlockStart)
{
    // A loud passage settles the cutoff envelope at 1, which a preparation
    // keeps while it empties the followers. From there each update in
    // silence takes one of 128 steps toward 0, so the cutoff counts the updates.
    const struct { std::vector<int> blocks; int updates; } cases[] = {
        { { 20 }, 3 }, { { 10, 10 }, 4 }, { { 1, 1, 1, 1, 1 }, 5 }, { { 16 }, 2 }, { { 17 }, 3 }, { { 7, 9 }, 3 } };

    for (const auto& c : cases)
    {
        LevelDependentLowPass lowPass;
        lowPass.setFrequencyResponse (1.0f);
        prepare (lowPass, 48000.0, 64);

        juce::AudioBuffer<float> loud (2, 48000);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (loud.getWritePointer (channel), 1.0f, loud.getNumSamples());

        run (lowPass, loud, { 64 });
        ASSERT_EQ (cutoff (lowPass), 50.0f);
        prepare (lowPass, 48000.0, 64);

        for (auto size : c.blocks)
        {
            juce::AudioBuffer<float> buffer (2, size);
            buffer.clear();
            lowPass.process (buffer);
        }

        EXPECT_EQ (cutoff (lowPass), lowPass.cutoffRange.convertFrom0to1 ((float) c.updates / 128.0f))
            << c.blocks.size() << " blocks, first " << c.blocks[0];
    }
}

TEST (LevelDependentLowPass, LevelStepReachesTheLowPassAfterTenMilliseconds)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        LevelDependentLowPass lowPass;
        lowPass.setFrequencyResponse (1.0f);
        prepare (lowPass, rate, 8);

        const int stepAt = 800;
        const auto delay = (int) (0.01 * rate);
        auto signal = kvtest::sine (rate, 500.0, 0.8f, stepAt + 2 * delay);
        signal.clear (0, stepAt);

        int firstChange = -1;

        // Blocks of 8 put one update at the start of each block.
        for (int start = 0; start < signal.getNumSamples() && firstChange < 0; start += 8)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, 8);
            lowPass.process (block);

            if (cutoff (lowPass) < 22000.0f)
                firstChange = start;
        }

        EXPECT_GE (firstChange, stepAt + delay) << rate;
        EXPECT_LE (firstChange, stepAt + delay + (int) (0.003 * rate)) << rate;
    }
}
