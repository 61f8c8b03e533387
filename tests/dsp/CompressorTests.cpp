#include "dsp/Compressor.h"
#include "dsp/SideChain.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
    const float makeupFactor = std::pow (10.0f, 1.9f / 20.0f);

    // Configured as the tape model does.
    void prepareTapeCompressor (Compressor& compressor, double sampleRate, int maximumBlockSize)
    {
        compressor.setAttack (0.00001);
        compressor.setRelease (0.1);
        compressor.setRatio (4.0f);
        compressor.setThreshold (-7.94f);
        compressor.setMakeup (1.9f);
        compressor.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, 2 });
    }

    juce::AudioBuffer<float> constant (float left, float right, int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, numSamples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, numSamples);
        return buffer;
    }

    float toDb (float gain) { return 20.0f * std::log10 (gain); }

    // The same mix for every sample of the block.
    void process (Compressor& compressor, juce::AudioBuffer<float>& block, float mix)
    {
        const std::vector<float> mixes ((size_t) block.getNumSamples(), mix);
        compressor.process (block, mixes.data());
    }
}

TEST (Compressor, MixZeroIsBitTransparent)
{
    Compressor compressor;
    prepareTapeCompressor (compressor, 44100.0, 512);

    for (float amplitude : { 0.001f, 0.5f, 1.0f, 8.0f })
    {
        const auto input = kvtest::whiteNoise (4000, amplitude, 11);
        auto output = input;
        kvtest::processInBlocks (output, { 512, 17, 1 }, [&] (auto& block) { process (compressor, block, 0.0f); });

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << "amplitude " << amplitude;
    }
}

TEST (Compressor, BelowTheKneeOnlyTheMixedMakeupApplies)
{
    // -20 dBFS peaks stay well under the knee's start at -10.94 dB.
    for (float mix : { 1.0f, 0.5f, 0.25f })
    {
        Compressor compressor;
        prepareTapeCompressor (compressor, 48000.0, 256);

        const auto input = kvtest::sine (48000.0, 440.0, 0.1f, 2048);
        auto output = input;
        kvtest::processInBlocks (output, { 256 }, [&] (auto& block) { process (compressor, block, mix); });

        const auto expected = (1.0f - mix) + mix * makeupFactor;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (c, i), input.getSample (c, i) * expected, 1e-6f) << "mix " << mix;
    }

    // Silence is no reduction, not a -100 dB level below the threshold's mirror.
    Compressor compressor;
    prepareTapeCompressor (compressor, 48000.0, 64);
    auto silenceThenQuiet = constant (0.0f, 0.0f, 64);
    process (compressor, silenceThenQuiet, 1.0f);
    auto quiet = constant (0.01f, -0.01f, 64);
    process (compressor, quiet, 1.0f);
    EXPECT_FLOAT_EQ (quiet.getSample (0, 0), 0.01f * makeupFactor);
    EXPECT_FLOAT_EQ (quiet.getSample (1, 63), -0.01f * makeupFactor);
}

// While "Age" ramps the mix moves with it sample by sample: a value per block
// would step the gain at every block edge. A mix that moves takes the same
// arithmetic as one that holds still, so nothing jumps as a ramp ends.
TEST (Compressor, MixGivenPerSampleFollowsEverySample)
{
    constexpr int length = 256;
    const auto input = kvtest::sine (48000.0, 440.0, 0.1f, length);
    std::vector<float> ramp (length), steady (length, 0.37f), endsMoving (steady);
    endsMoving.back() = 0.5f;

    for (int i = 0; i < length; ++i)
        ramp[(size_t) i] = (float) i / (float) (length - 1);

    Compressor compressor;
    prepareTapeCompressor (compressor, 48000.0, length);
    auto output = input;
    compressor.process (output, ramp.data());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (output.getSample (c, i), input.getSample (c, i) * ((1.0f - ramp[(size_t) i]) + ramp[(size_t) i] * makeupFactor), 1e-6f) << i;

    Compressor moving, still;
    prepareTapeCompressor (moving, 48000.0, length);
    prepareTapeCompressor (still, 48000.0, length);
    auto loud = kvtest::whiteNoise (length, 1.0f, 3);
    auto expected = loud;
    moving.process (loud, endsMoving.data());
    still.process (expected, steady.data());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length - 1; ++i)
            ASSERT_EQ (loud.getSample (c, i), expected.getSample (c, i)) << i;
}

TEST (Compressor, FullScaleSineSettlesNearMinus4Point06Dbfs)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        Compressor compressor;
        prepareTapeCompressor (compressor, rate, 512);

        auto buffer = kvtest::sine (rate, 1000.0, 1.0f, (int) rate);
        kvtest::processInBlocks (buffer, { 512 }, [&] (auto& block) { process (compressor, block, 1.0f); });

        const auto lastTenth = (int) (rate * 0.1);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (toDb (kvtest::peak (buffer, c, buffer.getNumSamples() - lastTenth, lastTenth)), -4.06f, 0.05f)
                << "rate " << rate;
    }
}

TEST (Compressor, SoftKneeCurve)
{
    // Steady levels and the reduction the curve asks for: none below -10.94 dB,
    // quadratic across the 6 dB knee, 1 dB out per 4 dB in above -4.94 dB.
    struct Case
    {
        float levelDb, reductionDb;
    };
    const Case cases[] { { -11.0f, 0.0f }, { -10.0f, -0.375f * 0.94f * 0.94f / 6.0f }, { -7.94f, -0.5625f }, { -5.0f, -0.375f * 5.94f * 5.94f / 6.0f }, { -4.0f, -0.75f * 3.94f }, { 6.0f, -0.75f * 13.94f } };

    for (const auto& c : cases)
    {
        Compressor compressor;
        prepareTapeCompressor (compressor, 44100.0, 256);

        const auto level = juce::Decibels::decibelsToGain (c.levelDb);
        auto buffer = constant (level, -level, 256);
        process (compressor, buffer, 1.0f);

        EXPECT_NEAR (toDb (buffer.getSample (0, 255) / level) - 1.9f, c.reductionDb, 1e-3f) << c.levelDb << " dB";
    }
}

TEST (Compressor, LinkedInEitherChannelAndPolarity)
{
    // A loud channel and a quiet probe on the other: the probe shows the gain.
    const float probe = 0.01f;
    std::vector<std::vector<float>> gains;

    for (int loudChannel : { 0, 1 })
        for (float polarity : { 1.0f, -1.0f })
        {
            Compressor compressor;
            prepareTapeCompressor (compressor, 44100.0, 512);

            auto buffer = loudChannel == 0 ? constant (polarity, probe, 512) : constant (probe, polarity, 512);
            process (compressor, buffer, 1.0f);

            const auto* probed = buffer.getReadPointer (1 - loudChannel);
            gains.emplace_back (probed, probed + 512);
        }

    for (size_t i = 1; i < gains.size(); ++i)
        EXPECT_EQ (gains[i], gains[0]) << "case " << i;

    // 0 dBFS asks for 0.75 * 7.94 dB of reduction, plus the make-up.
    EXPECT_NEAR (toDb (gains[0].back() / probe), -5.955f + 1.9f, 1e-3f);
}

TEST (Compressor, FastAttackAndHundredMillisecondRelease)
{
    const double rate = 44100.0;
    Compressor compressor;
    prepareTapeCompressor (compressor, rate, 4410);

    auto onset = constant (1.0f, 1.0f, 4410);
    process (compressor, onset, 1.0f);

    // Time constant of 10 us: within 4 samples the reduction is complete to 0.01 dB.
    EXPECT_NEAR (toDb (onset.getSample (0, 3)), -4.055f, 0.01f);

    // Then quiet: after one release time constant e^-1 of the reduction is left.
    auto quiet = constant (0.01f, 0.01f, 4410);
    process (compressor, quiet, 1.0f);
    const auto reductionLeft = toDb (quiet.getSample (0, 4409) / 0.01f) - 1.9f;
    EXPECT_NEAR (reductionLeft, -5.955f * std::exp (-1.0f), 0.01f);
}

TEST (Compressor, HostRatesAndBlockSizesStayFiniteAndAllocationFree)
{
    for (double rate : kvtest::hostSampleRates)
        for (int blockSize : kvtest::hostBlockSizes)
        {
            Compressor compressor;
            prepareTapeCompressor (compressor, rate, blockSize);
            const std::vector<float> mix ((size_t) blockSize, 0.7f);

            auto buffer = kvtest::whiteNoise (8192, 4.0f, 2);
            std::size_t violations = 0;

            kvtest::processInBlocks (buffer, { blockSize }, [&] (auto& block) {
                kvtest::AllocationGuard guard;
                compressor.process (block, mix.data());
                violations += guard.allocations() + guard.deallocations() + guard.locks();
            });

            EXPECT_EQ (violations, 0u) << rate << " Hz, block " << blockSize;
            EXPECT_TRUE (kvtest::allFiniteAndNormal (buffer)) << rate << " Hz, block " << blockSize;
        }
}

// The side chains' conversion to gains is the framework's float power of ten
// within its last bit, over every reduction the compressor and limiter give
// (with make-up), and 0 at the -100 dB floor and below.
TEST (Compressor, GainConversionIsTheFrameworksWithinALastBit)
{
    int differing = 0, samples = 0;

    for (auto decibels = -100.0f; decibels <= 12.0f; decibels = std::nextafter (decibels + 1.0e-4f, 100.0f), ++samples)
    {
        const auto gain = SideChain::decibelsToGain (decibels), expected = juce::Decibels::decibelsToGain (decibels);
        ASSERT_LE (std::abs (gain - expected), std::nextafter (expected, 1.0e9f) - expected) << decibels;
        differing += gain != expected ? 1 : 0;
    }

    EXPECT_LT (differing, samples / 1000);

    for (const auto decibels : { -100.0f, -150.0f, -std::numeric_limits<float>::infinity() })
        EXPECT_EQ (SideChain::decibelsToGain (decibels), 0.0f);
}

TEST (SideChain, LinkedLevelIsTheFrameworksBitForBit)
{
    // NaN, signed zeros, infinities and a denormal in either channel, at
    // every position of the vector steps and of the scalar tail.
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values { nan, -nan, 0.0f, -0.0f, inf, -inf, 1.0e-40f, -0.5f, 0.5f, 0.25f, -1.0f };
    juce::Random random (3);

    for (int numSamples = 0; numSamples <= 13; ++numSamples)
        for (int round = 0; round < 200; ++round)
        {
            juce::AudioBuffer<float> block (2, numSamples);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    block.setSample (c, i, values[(size_t) random.nextInt ((int) values.size())]);

            std::vector<float> level ((size_t) numSamples + 1), scratch ((size_t) numSamples + 1);
            std::vector<float> expected ((size_t) numSamples + 1), right ((size_t) numSamples + 1);
            SideChain::takeLinkedLevel (block, level.data(), scratch.data(), numSamples);

            using FVO = juce::FloatVectorOperations;
            FVO::abs (expected.data(), block.getReadPointer (0), numSamples);
            FVO::abs (right.data(), block.getReadPointer (1), numSamples);
            FVO::max (expected.data(), expected.data(), right.data(), numSamples);

            ASSERT_EQ (std::memcmp (level.data(), expected.data(), sizeof (float) * (size_t) numSamples), 0)
                << numSamples << " samples, round " << round;
        }
}
