#include "dsp/KVResamplingSource.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The lock-free resampler must sound like the framework's within -120 dBFS on
// full-scale noise (its low-pass sums in another order and cuts its decayed
// state between blocks, not per sample), also where blocks are longer than it
// was prepared for, whether its channels come in pairs or alone.
TEST (KVResamplingSource, MatchesTheFrameworkResamplerAtEveryHostRate)
{
    const std::vector<int> blockSizes { 1, 31, 512, 97, 4096, 3 };

    for (int numChannels : { 2, 1, 3 })
    {
        for (double rate : kvtest::hostSampleRates)
        {
            for (int preparedBlockSize : { 4096, 64 })
            {
                SCOPED_TRACE (juce::String (numChannels) + " channels, " + juce::String (rate) + " Hz, prepared for "
                              + juce::String (preparedBlockSize));
                const auto input = kvtest::whiteNoise (20000, 1.0f, 7, numChannels);
                const auto ratio = 44100.0 / rate;
                auto copyA = input, copyB = input;

                juce::ResamplingAudioSource reference (new juce::MemoryAudioSource (copyA, false, true), true, numChannels);
                KVResamplingSource resampler (new juce::MemoryAudioSource (copyB, false, true), true, numChannels);

                reference.setResamplingRatio (ratio);
                reference.prepareToPlay (4096, rate);
                resampler.setResamplingRatio (ratio);
                resampler.prepareToPlay (preparedBlockSize, rate);

                juce::AudioBuffer<float> expected (numChannels, 4096), actual (numChannels, 4096);
                size_t index = 0;
                std::size_t violations = 0;
                float worst = 0.0f;

                for (int done = 0; done < 30000; ++index)
                {
                    const auto n = blockSizes[index % blockSizes.size()];
                    reference.getNextAudioBlock (juce::AudioSourceChannelInfo (&expected, 0, n));

                    {
                        kvtest::AllocationGuard guard;
                        resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&actual, 0, n));
                        violations += guard.allocations() + guard.deallocations() + guard.locks();
                    }

                    for (int c = 0; c < numChannels; ++c)
                        for (int i = 0; i < n; ++i)
                            worst = juce::jmax (worst, std::abs (actual.getSample (c, i) - expected.getSample (c, i)));

                    done += n;
                }

                EXPECT_LT (worst, 1.0e-6f);
                EXPECT_EQ (violations, 0u);
            }
        }
    }
}

// Once the input falls silent the low-pass's decaying tail is cut to 0: the
// output reaches exact silence and never turns denormal on the way.
TEST (KVResamplingSource, OutputSettlesToExactSilenceAfterTheInputStops)
{
    for (double rate : kvtest::hostSampleRates)
    {
        SCOPED_TRACE (rate);
        auto input = kvtest::whiteNoise (4410, 1.0f, 3);
        KVResamplingSource resampler (new juce::MemoryAudioSource (input, false, false), true, 2);
        resampler.setResamplingRatio (44100.0 / rate);
        resampler.prepareToPlay (512, rate);

        juce::AudioBuffer<float> out (2, 512);
        float lastBlockPeak = 1.0f;

        for (int block = 0; block < 40; ++block)
        {
            resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
            ASSERT_TRUE (kvtest::allFiniteAndNormal (out)) << "block " << block;
            lastBlockPeak = out.getMagnitude (0, 512);
        }

        EXPECT_EQ (lastBlockPeak, 0.0f);
    }
}
