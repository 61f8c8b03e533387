/*
 * Checks the look-ahead limiter and the plain delay by running two-channel buffers through them in
 * blocks and comparing the output, sample for sample, with what a 3 ms delay and a -3 dBFS ceiling
 * predict. runLimiter prepares a fresh KVLimiter for each run and processes a copy of the input,
 * so every run starts from an empty ring. steps builds piecewise-constant inputs whose jumps make
 * the limiter's gain curve readable in the output. rateCases pairs each sample rate with the
 * latency the limiter must report.
 */
#include "dsp/Delay.h"
#include "dsp/KVLimiter.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

namespace
{
    // Prepares a new limiter for two channels at the given rate and maximum block size, then
    // processes a copy of the input in place in the listed block sizes, leaving the caller's input
    // unchanged for comparison.
    juce::AudioBuffer<float> runLimiter (const juce::AudioBuffer<float>& input, double sampleRate,
                                         const std::vector<int>& blockSizes, int maximumBlockSize)
    {
        KVLimiter limiter;
        limiter.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, 2 });

        auto output = input;
        kvtest::processInBlocks (output, blockSizes, [&] (auto& block) { limiter.process (block); });
        return output;
    }

    // Lays (length, level) pairs end to end on both channels; for example {{1000, 0.01}, {2000,
    // 1}} gives 3000 samples, the first 1000 at 0.01 and the rest at full scale.
    juce::AudioBuffer<float> steps (std::initializer_list<std::pair<int, float>> segments)
    {
        int total = 0;
        for (const auto& s : segments)
            total += s.first;

        juce::AudioBuffer<float> buffer (2, total);
        int start = 0;
        for (const auto& s : segments)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c, start), s.second, s.first);
            start += s.first;
        }
        return buffer;
    }

    // Linear gain to decibels, e.g. 0.5 gives about -6.02 dB.
    double toDb (double gain) { return 20.0 * std::log10 (gain); }

    struct RateCase
    {
        double sampleRate;
        int lookAhead;
    };

    // Each look-ahead is 0.003 times the rate, rounded down: 44100 gives 132.3, so 132, and 88200
    // gives 264.6, so 264.
    const std::vector<RateCase> rateCases { { 44100.0, 132 }, { 48000.0, 144 }, { 88200.0, 264 }, { 96000.0, 288 } };
}

TEST (KVLimiter, QuietMaterialIsOnlyDelayedByTheLookAhead)
{
    // Peaks of -3.6 dBFS, under the knee's start at -3.5.
    const auto amplitude = (float) std::pow (10.0, -3.6 / 20.0);

    for (const auto& rc : rateCases)
    {
        // Fresh noise for every rate, so each run starts from the same input.
        const auto input = kvtest::whiteNoise (3000, amplitude, 4);
        // Block sizes of 512, 1 and 77 put block edges at varied places, including single-sample
        // blocks.
        const auto output = runLimiter (input, rc.sampleRate, { 512, 1, 77 }, 512);

        KVLimiter limiter;
        limiter.prepare ({ rc.sampleRate, 512, 2 });
        // The latency is checked on a separately prepared limiter, because runLimiter does not
        // hand back its own.
        EXPECT_EQ (limiter.getLatencyInSamples(), rc.lookAhead);

        for (int c = 0; c < 2; ++c)
        {
            // Exact equality: below the knee the gain stays at exactly 1, so the output is a pure
            // delay, silent until the first input sample comes through.
            for (int i = 0; i < rc.lookAhead; ++i)
                ASSERT_EQ (output.getSample (c, i), 0.0f) << rc.sampleRate << " Hz, sample " << i;

            for (int i = rc.lookAhead; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - rc.lookAhead)) << rc.sampleRate << " Hz, sample " << i;
        }
    }
}

TEST (KVLimiter, FirstLookAheadSamplesAfterPrepareAreSilent)
{
    KVLimiter limiter;
    limiter.prepare ({ 44100.0, 256, 2 });

    auto loud = kvtest::whiteNoise (256, 1.0f, 8);
    // The first 132 samples of this block (the look-ahead at 44.1 kHz) come from the empty ring,
    // and the remaining 124 carry delayed input.
    limiter.process (loud);

    // A re-prepare empties the ring again.
    limiter.prepare ({ 48000.0, 256, 2 });
    auto again = kvtest::whiteNoise (256, 1.0f, 9);
    limiter.process (again);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (kvtest::peak (loud, c, 0, 132), 0.0f);
        EXPECT_GT (kvtest::peak (loud, c, 132, 124), 0.0f);
        // After preparing at 48 kHz the silent stretch is 144 samples, so nothing from the earlier
        // run comes out.
        EXPECT_EQ (kvtest::peak (again, c, 0, 144), 0.0f);
    }
}

TEST (KVLimiter, FullScaleStepIsMetByALinearFadeInDecibels)
{
    // A quiet floor before the step makes the gain visible ahead of it.
    const float floorLevel = 0.01f;
    const int stepAt = 1000;
    const auto input = steps ({ { stepAt, floorLevel }, { 2000, 1.0f } });

    for (const auto& rc : rateCases)
    {
        const int d = rc.lookAhead;
        const auto output = runLimiter (input, rc.sampleRate, { 256 }, 256);

        // Output index j carries input index j - d.
        for (int j = d; j < stepAt; ++j)
            ASSERT_EQ (output.getSample (0, j), floorLevel) << "gain must not move before the fade, sample " << j;

        // The fade starts as the step enters the look-ahead, d samples before
        // it reaches the output, and falls in a straight line to -3 dB.
        for (int k = 0; k <= d; ++k)
        {
            const auto j = stepAt + k;
            // For k below d the output still carries the floor, so the gain is the output over
            // 0.01; at k = d the full-scale step itself arrives. With d = 132, k = 66 must give
            // -1.5 dB.
            const auto gainDb = toDb (output.getSample (0, j) / (k < d ? floorLevel : 1.0f));
            ASSERT_NEAR (gainDb, -3.0 * k / d, 1e-3) << rc.sampleRate << " Hz, " << k << " samples into the fade";
        }

        // Once the fade is done, the 1.0 plateau comes out at exactly -3 dB, which is also the
        // loudest sample on each channel.
        EXPECT_NEAR (toDb (kvtest::peak (output, 0)), -3.0, 1e-4);
        EXPECT_NEAR (toDb (kvtest::peak (output, 1)), -3.0, 1e-4);
    }
}

TEST (KVLimiter, KneeAndReleaseTimeConstant)
{
    const double rate = 44100.0;
    const int d = 132;

    // A steady -3 dBFS sits in the middle of the knee: 0.125 dB of reduction.
    const auto atThreshold = (float) std::pow (10.0, -3.0 / 20.0);
    // Sample 999 is far past the look-ahead, so the measured gain is the knee's settled value.
    const auto knee = runLimiter (steps ({ { 1000, atThreshold } }), rate, { 512 }, 512);
    EXPECT_NEAR (toDb (knee.getSample (0, 999) / atThreshold), -0.125, 1e-4);

    // After 3 dB of reduction, a quiet floor recovers by the 6 ms release alone.
    const float floorLevel = 0.01f;
    // A 1000-sample full-scale burst pulls the gain down to -3 dB, then the floor makes the
    // recovery visible.
    const auto release = runLimiter (steps ({ { 1000, 1.0f }, { 2000, floorLevel } }), rate, { 512 }, 512);
    // One-pole release over 6 ms: 0.006 × 44100 = 264.6 samples, so 1 - exp(-1/264.6) ≈ 0.0037722.
    const auto coefficient = 1.0 - std::exp (-1.0 / (0.006 * rate));
    EXPECT_NEAR (coefficient, 0.0037722, 1e-7);

    for (int n : { 0, 50, 265, 1000 })
    {
        // The input drops at sample 1000 and reaches the output d samples later. The remaining
        // reduction shrinks by (1 - c) per sample, so at n = 265 it is about -3 × 0.366 ≈ -1.10
        // dB.
        const auto gainDb = toDb (release.getSample (1, 1000 + d + n) / floorLevel);
        EXPECT_NEAR (gainDb, -3.0 * std::pow (1.0 - coefficient, n + 1), 2e-3) << n << " samples after the drop";
    }
}

TEST (KVLimiter, BlockSizesDoNotChangeTheOutputAroundSeparateDips)
{
    // Loud plateaus further apart than the look-ahead, over noise below the knee.
    auto input = steps ({ { 400, 0.0f }, { 300, 1.0f }, { 500, 0.0f }, { 50, 3.0f }, { 700, 0.0f }, { 1, 2.0f }, { 600, 0.0f }, { 400, -0.9f }, { 1000, 0.0f } });
    // Noise at 0.3 replaces every zero sample, so the plateaus stand on a nonzero floor. The
    // plateaus are 1, 3 (50 samples), 2 (a single sample) and -0.9.
    const auto floorNoise = kvtest::whiteNoise (input.getNumSamples(), 0.3f, 12);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            if (input.getSample (c, i) == 0.0f)
                input.setSample (c, i, floorNoise.getSample (c, i));

    // Processing one sample at a time gives the reference that every other block split must match
    // bit for bit.
    const auto reference = runLimiter (input, 48000.0, { 1 }, 1);

    // 144 is the look-ahead at 48 kHz, and 145 and 143 fall on either side of it; 37 followed by 1
    // puts block edges at odd places.
    for (const std::vector<int>& sizes : { std::vector<int> { 512 }, { 37, 1, 200, 512 }, { 144 }, { 145, 143 } })
    {
        const auto output = runLimiter (input, 48000.0, sizes, 512);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), reference.getSample (c, i)) << "first block " << sizes[0] << ", sample " << i;
    }
}

TEST (KVLimiter, PeaksStayAtMinus3DbfsAtEveryHostRate)
{
    // -3 dBFS with a 1.0001 margin, under 0.001 dB, for float rounding.
    const auto ceiling = (float) std::pow (10.0, -3.0 / 20.0) * 1.0001f;

    for (double rate : kvtest::hostSampleRates)
        for (int blockSize : kvtest::hostBlockSizes)
        {
            KVLimiter limiter;
            limiter.prepare ({ rate, (juce::uint32) blockSize, 2 });

            // Noise well over full scale, ramped down to zero, so every level from heavy limiting
            // to silence passes through.
            auto buffer = kvtest::whiteNoise (8192, 8.0f, 3);
            buffer.applyGainRamp (0, 8192, 1.0f, 0.0f);
            std::size_t violations = 0;

            kvtest::processInBlocks (buffer, { blockSize }, [&] (auto& block) {
                // The guard lives for one process call only, so preparation and test bookkeeping
                // are not counted.
                kvtest::AllocationGuard guard;
                limiter.process (block);
                // Any allocation, deallocation or lock inside a block adds to a count that must
                // stay at zero.
                violations += guard.allocations() + guard.deallocations() + guard.locks();
            });

            EXPECT_EQ (violations, 0u) << rate << " Hz, block " << blockSize;
            EXPECT_TRUE (kvtest::allFiniteAndNormal (buffer)) << rate << " Hz, block " << blockSize;
            EXPECT_LE (kvtest::peak (buffer, 0), ceiling) << rate << " Hz, block " << blockSize;
            EXPECT_LE (kvtest::peak (buffer, 1), ceiling) << rate << " Hz, block " << blockSize;
        }
}

TEST (Delay, DelaysEveryChannelExactly)
{
    for (int channels : { 1, 2, 3 })
    {
        Delay delay (0.003f);
        // The delay is sized in seconds at prepare time: 0.003 × 96000 = 288 samples, whatever the
        // channel count.
        delay.prepare ({ 96000.0, 100, (juce::uint32) channels });
        ASSERT_EQ (delay.getDelaySamples(), 288);

        auto input = kvtest::whiteNoise (2000, 1.0f, 6, channels);
        auto output = input;
        // Blocks of 100, 1, 99 and 13 put block edges at varied positions relative to the
        // 288-sample delay.
        kvtest::processInBlocks (output, { 100, 1, 99, 13 }, [&] (auto& block) {
            juce::dsp::AudioBlock<float> audio (block);
            delay.process (juce::dsp::ProcessContextReplacing<float> (audio));
        });

        // Each channel must be silent for its first 288 samples and then repeat its own input
        // exactly, with nothing mixed in from other channels.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 2000; ++i)
                ASSERT_EQ (output.getSample (c, i), i < 288 ? 0.0f : input.getSample (c, i - 288)) << channels << " channels";
    }
}
