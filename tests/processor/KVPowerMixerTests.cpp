/*
 * Checks that KVPowerMixer gives the same output as juce::dsp::DryWetMixer under the linear rule,
 * at four rate and latency pairs and two starting proportions. Both mixers get identical dry and
 * wet noise, block by block, through one shared preparation lambda that is called again half way
 * through the signal. Proportion switches take effect at the start of the block that holds their
 * sample. At the end the two outputs must match exactly, sample for sample.
 */
#include "processor/KVPowerMixer.h"
#include "support/Harness.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

// The mixer stands in for the framework's own with the linear rule: the same
// crossfade and the same delayed dry path, sample for sample, through
// switches mid-ramp, blocks of any size and a new preparation.
TEST (KVPowerMixer, MatchesTheFrameworksDryWetMixer)
{
    // The block-size list given to processInBlocks includes this size, so the largest block the
    // mixers are prepared for is also used.
    constexpr int maxBlock = 512;

    // The latencies run from 3 to 2000 samples, all below the 8192-sample delay limit the
    // reference is built with.
    for (auto [rate, latency] : { std::pair { 44100.0, 3 }, { 48000.0, 150 }, { 96000.0, 700 }, { 22050.0, 2000 } })
    {
        for (auto startWet : { 1.0f, 0.0f })
        {
            KVPowerMixer mixer;
            // 8192 is the reference's maximum wet latency in samples, and it must cover the
            // largest latency in the loop.
            juce::dsp::DryWetMixer<float> reference { 8192 };
            reference.setMixingRule (juce::dsp::DryWetMixingRule::linear);

            // Both mixers get their proportion before preparation, in the same order. The second
            // call at the midpoint resets both to the starting proportion, not to whatever
            // proportion is current.
            auto prepare = [&] {
                mixer.setWetProportion (startWet);
                reference.setWetMixProportion (startWet);
                mixer.prepare (rate, maxBlock, latency);
                reference.prepare ({ rate, (juce::uint32) maxBlock, 2 });
                reference.setWetLatency ((float) latency);
            };

            prepare();

            // Half a second of audio: 22050 samples at 44100 Hz.
            const auto length = (int) rate / 2;
            // Different seeds and levels keep the dry and wet signals distinct, so a swapped or
            // mis-delayed path shows up.
            auto dry = kvtest::whiteNoise (length, 0.8f, 1);
            const auto processed = kvtest::whiteNoise (length, 0.5f, 2);
            // Each mixer writes into its own copy of the wet signal in place.
            auto output = processed, expected = processed;

            // Switches at 10 ms, back 20 ms into that ramp, an odd proportion,
            // and a new preparation half way.
            const std::pair<int, float> switches[] = { { (int) (0.01 * rate), 1.0f - startWet },
                                                       { (int) (0.03 * rate), startWet },
                                                       { (int) (0.15 * rate), 0.3f } };
            // Counts the samples already processed. It locates the switches and the matching slice
            // of the dry and expected buffers.
            int done = 0;

            kvtest::processInBlocks (output, { maxBlock, 1, 100, 37 }, [&] (juce::AudioBuffer<float>& block) {
                const auto n = block.getNumSamples();

                for (auto [at, wet] : switches)
                {
                    // A switch fires in the block whose range [done, done + n) holds its sample.
                    // For example, the first switch at 44100 Hz is at sample 441, which falls in
                    // the opening 512-sample block.
                    if (at >= done && at < done + n)
                    {
                        mixer.setWetProportion (wet);
                        reference.setWetMixProportion (wet);
                    }
                }

                // Re-prepares once, in the block that holds the midpoint, before that block is
                // mixed.
                if (done <= length / 2 && length / 2 < done + n)
                    prepare();

                // These buffers point into the existing sample data at the current offset, so both
                // mixers read the same dry samples in place.
                juce::AudioBuffer<float> dryBlock (dry.getArrayOfWritePointers(), 2, done, n);
                juce::AudioBuffer<float> expectedBlock (expected.getArrayOfWritePointers(), 2, done, n);

                // Dry samples go in before the wet ones are mixed, in the same order for both
                // mixers.
                mixer.pushDrySamples (dryBlock);
                mixer.mixWetSamples (block);
                reference.pushDrySamples (juce::dsp::AudioBlock<const float> (dryBlock));
                reference.mixWetSamples (juce::dsp::AudioBlock<float> (expectedBlock));
                done += n;
            });

            // ASSERT_EQ compares floats exactly and stops at the first mismatch, reporting the
            // rate, latency, starting proportion, channel and index.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (output.getSample (c, i), expected.getSample (c, i))
                        << rate << " Hz, latency " << latency << ", starting at " << startWet << ", ch " << c << " at " << i;
        }
    }
}
