#include "dsp/KVAzimuth.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cmath>

struct KVAzimuthProbe
{
    static float amount (const KVAzimuth& stage) { return stage.amount.getCurrentValue(); }
};

namespace
{
    constexpr float cut = 0.8912509f;

    void prepare (KVAzimuth& stage, double sampleRate, float x, float y, int blockSize = 512)
    {
        stage.prepareToPlay (sampleRate, blockSize);
        stage.setAzimuthX (x);
        stage.setAzimuthY (y);
        stage.snapToTargets();
    }

    // A slow ramp passes the 3rd-order interpolation unchanged, so the
    // output reveals the delay of every sample.
    juce::AudioBuffer<float> ramp (int numSamples, float slope)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (float) i * slope);

        return buffer;
    }

    // In double: beyond sample 65 536 one step of a float is 0.0078 samples
    // or more, as much as the interpolation's own rounding moves the delay.
    double delayAt (const juce::AudioBuffer<float>& output, int channel, int i, float slope)
    {
        return i - output.getSample (channel, i) / ((double) cut * slope);
    }

    // One sample through a channel's filters as the stage runs them: the
    // design for its modulation first, then the filters.
    float filterSample (KVAzimuth::ChannelFilter& filter, float x, float o, float cutoffOffset, float amount)
    {
        filter.designBlock (&o, cutoffOffset, 1);
        return filter.processSample (x, amount, filter.designs[0]);
    }

    // Independent double-precision references: the cookbook high shelf and
    // the bilinear, pre-warped second-order Butterworth low-pass.
    struct Biquad
    {
        double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;

        double process (double x)
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    Biquad referenceShelf (double fs, double o)
    {
        const auto A = std::pow (10.0, 13.0 * o / 40.0);
        const auto w = 2.0 * juce::MathConstants<double>::pi * 1000.0 / fs;
        const auto beta = std::sin (w) * std::sqrt (A) / 0.5;
        const auto cw = std::cos (w);
        const auto a0 = (A + 1) - (A - 1) * cw + beta;
        return { A * ((A + 1) + (A - 1) * cw + beta) / a0, -2 * A * ((A - 1) + (A + 1) * cw) / a0,
                 A * ((A + 1) + (A - 1) * cw - beta) / a0, 2 * ((A - 1) - (A + 1) * cw) / a0,
                 ((A + 1) - (A - 1) * cw - beta) / a0 };
    }

    Biquad referenceLowPass (double fs, double cutoff)
    {
        const auto k = std::tan (juce::MathConstants<double>::pi * cutoff / fs);
        const auto norm = 1.0 / (1.0 + std::sqrt (2.0) * k + k * k);
        return { k * k * norm, 2 * k * k * norm, k * k * norm, 2 * (k * k - 1) * norm,
                 (1 - std::sqrt (2.0) * k + k * k) * norm };
    }
}

TEST (KVAzimuth, DefaultsGiveOneSampleDelayAndTheOneDecibelCut)
{
    for (double fs : { 44100.0, 96000.0 })
    {
        KVAzimuth stage;
        prepare (stage, fs, 0.0f, 0.5f);

        // The first glide runs from the centre held at preparation; after a
        // hold period both channels sit at exactly one sample.
        auto settle = kvtest::whiteNoise ((int) fs, 0.5f);
        kvtest::processInBlocks (settle, { 512 }, [&] (auto& b) { stage.processBlock (b); });

        auto input = kvtest::whiteNoise (4096, 0.5f, 7);
        auto output = input;
        kvtest::processInBlocks (output, { 512 }, [&] (auto& b) { stage.processBlock (b); });

        for (int c = 0; c < 2; ++c)
            for (int i = 1; i < 4096; ++i)
                ASSERT_NEAR (output.getSample (c, i), cut * input.getSample (c, i - 1), 1.0e-6f)
                    << "rate " << fs << " channel " << c << " sample " << i;
    }
}

TEST (KVAzimuth, AzimuthYPlacesTheLaggingChannel)
{
    struct Case
    {
        float y;
        int lagging;
        float u;
    };

    for (auto test : { Case { 0.75f, 0, 0.5f }, Case { 0.25f, 1, 0.5f }, Case { 1.0f, 0, 1.0f }, Case { 0.0f, 1, 1.0f } })
    {
        const double fs = 44100.0;
        const auto R = (float) fs / 277.0f;
        const auto centre = (R - 1.0f) * std::pow (test.u, 4.6438562f) + 1.0f;
        const auto spread = (R / 7.0f) * std::pow (test.u, 3.6438562f);

        KVAzimuth stage;
        prepare (stage, fs, 0.0f, test.y);

        const auto slope = 1.0e-5f;
        auto output = ramp (4 * (int) fs, slope);
        kvtest::processInBlocks (output, { 512 }, [&] (auto& b) { stage.processBlock (b); });

        // Skip the first glide, which starts from the centre held before.
        double lowest = 1.0e9, highest = -1.0e9;

        for (int i = (int) fs; i < output.getNumSamples(); ++i)
        {
            const auto d = delayAt (output, test.lagging, i, slope);
            lowest = juce::jmin (lowest, d);
            highest = juce::jmax (highest, d);
            ASSERT_NEAR (delayAt (output, 1 - test.lagging, i, slope), 1.0, 0.06) << "y " << test.y;
        }

        EXPECT_GE (lowest, centre - spread - 0.06) << "y " << test.y;
        EXPECT_LE (highest, centre + spread + 0.06) << "y " << test.y;
        EXPECT_GT (highest - lowest, 0.1f * spread) << "y " << test.y; // it wanders
    }
}

TEST (KVAzimuth, AzimuthXSetsTheAmount)
{
    struct Case
    {
        float x;
        float amount;
    };

    for (auto test : { Case { 0.0f, 0.0f }, Case { 0.05f, 5.0f * std::pow (0.05f, 0.7369656f) },
                       Case { 0.113f, 1.0f }, Case { 0.5f, 1.0f }, Case { 1.0f, 1.0f } })
    {
        KVAzimuth stage;
        prepare (stage, 48000.0, test.x, 0.5f);
        EXPECT_NEAR (KVAzimuthProbe::amount (stage), test.amount, 1.0e-5f) << "x " << test.x;
    }

    // Below the threshold the amount stays short of 1.
    KVAzimuth stage;
    prepare (stage, 48000.0, 0.11f, 0.5f);
    EXPECT_LT (KVAzimuthProbe::amount (stage), 1.0f);

    // A change ramps over 16 samples.
    stage.setAzimuthX (0.0f);
    juce::AudioBuffer<float> block (2, 8);
    block.clear();
    stage.processBlock (block);
    EXPECT_NEAR (KVAzimuthProbe::amount (stage), 0.5f * 0.9768f, 0.01f);
    stage.processBlock (block);
    EXPECT_EQ (KVAzimuthProbe::amount (stage), 0.0f);
}

TEST (KVAzimuth, ShelfAndLowPassMatchIndependentDesigns)
{
    struct Case
    {
        double fs;
        float o;
        float k;
        float amount;
    };

    for (auto test : { Case { 48000.0, -0.25f, 0.34f, 0.7f }, Case { 44100.0, -0.12f, 0.6f, 1.0f },
                       Case { 96000.0, 0.0f, 0.34f, 0.3f } })
    {
        KVAzimuth::ChannelFilter filter;
        filter.prepare (test.fs, 512);

        auto shelf = referenceShelf (test.fs, test.o);
        auto lowPass = referenceLowPass (test.fs, ((double) test.o + 1.0 - test.k) * 15000.0 + 5000.0);
        const auto input = kvtest::whiteNoise (4096, 0.5f, 3, 1);

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto x = input.getSample (0, i);
            const auto y1 = shelf.process (x);
            const auto y2 = lowPass.process (y1);
            const auto expected = y1 + (y2 - y1) * test.amount;

            // Designing again for the same value must not disturb the filters.
            ASSERT_NEAR (filterSample (filter, x, test.o, test.k, test.amount), expected, 2.0e-5) << "fs " << test.fs << " sample " << i;
        }
    }
}

TEST (KVAzimuth, InlinedFiltersMatchTheFrameworkFiltersExactly)
{
    // The per-sample designs and both filters, against the framework's shelf
    // design, IIR filter and state-variable filter redesigned at every sample.
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        KVAzimuth::ChannelFilter filter;
        filter.prepare (fs, 512);

        juce::dsp::IIR::Filter<float> shelf;
        *shelf.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (fs, 1000.0f, 0.5f, 1.0f);
        shelf.reset();
        juce::dsp::StateVariableTPTFilter<float> lowPass;
        lowPass.prepare ({ fs, 512, 1 });

        const auto input = kvtest::whiteNoise (6000, 0.8f, 5, 1);

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            // A glide with holds, as the filter oscillator produces.
            const auto o = -0.3f + 0.2f * (float) juce::jmin (i % 2000, 1500) / 1500.0f;
            const auto k = i < 3000 ? 0.34f : 0.6f;
            const auto amount = 0.25f + 0.75f * (float) i / 6000.0f;
            const auto x = input.getSample (0, i);

            *shelf.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (fs, 1000.0f, 0.5f, juce::Decibels::decibelsToGain (13.0f * o));
            lowPass.setCutoffFrequency ((o + 1.0f - k) * 15000.0f + 5000.0f);
            const auto y1 = shelf.processSample (x);
            const auto y2 = lowPass.processSample (0, y1);

            ASSERT_EQ (filterSample (filter, x, o, k, amount), y1 + (y2 - y1) * amount) << "rate " << fs << " sample " << i;
        }
    }
}

TEST (KVAzimuth, HeldShelvesSideBySideMatchOneChannelAtATime)
{
    // Two different held designs (and states) must stay in their own lanes,
    // and what the pair keeps for the sleeping low-passes must be what
    // keepForLowPass keeps.
    KVAzimuth::ChannelFilter pairLeft, pairRight, left, right;

    for (auto* filter : { &pairLeft, &pairRight, &left, &right })
        filter->prepare (48000.0, 64);

    const float o[2] = { -0.1f, -0.27f };

    for (int block = 0; block < 2; ++block) // the second block is held
    {
        pairLeft.designBlock (&o[0], 0.34f, 1);
        left.designBlock (&o[0], 0.34f, 1);
        pairRight.designBlock (&o[1], 0.6f, 1);
        right.designBlock (&o[1], 0.6f, 1);
    }

    auto pair = kvtest::whiteNoise (700, 0.9f, 13);
    auto single = pair;

    // The left rings a little ahead of the right ones: they wrap apart.
    for (auto* filter : { &pairLeft, &left })
        filter->keepForLowPass (single.getReadPointer (1), &filter->design, 0, 50);

    // In several calls, so that the states must be handed back in between;
    // shorter and longer than the kept samples, wrapping their ring.
    int start = 0;

    for (int length : { 150, 100, 300, 37, 113 })
    {
        KVAzimuth::ChannelFilter::shelveHeldPair (pairLeft, pairRight, pair.getWritePointer (0, start), pair.getWritePointer (1, start), length);

        for (auto [filter, channel] : { std::pair { &left, 0 }, std::pair { &right, 1 } })
        {
            auto* samples = single.getWritePointer (channel, start);
            filter->shelveBlock (samples, filter->design, length);
            filter->keepForLowPass (samples, &filter->design, 0, length);
        }

        start += length;
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ (pair.getSample (c, i), single.getSample (c, i)) << "channel " << c << " sample " << i;

    const auto input = kvtest::whiteNoise (64, 0.9f, 14, 1);

    for (auto [woken, reference] : { std::pair { &pairLeft, &left }, std::pair { &pairRight, &right } })
    {
        woken->wakeLowPass();
        reference->wakeLowPass();

        for (int i = 0; i < 64; ++i)
        {
            const auto x = input.getSample (0, i);
            ASSERT_EQ (woken->lowPass (x, woken->design), reference->lowPass (x, reference->design)) << "sample " << i;
        }
    }
}

TEST (KVAzimuth, InlinedDelayMatchesTheFrameworkDelayExactly)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> reference (300);
    reference.prepare ({ 48000.0, 512, 2 });
    KVAzimuth::LagrangeDelay line;
    line.prepare (300);

    juce::Random random (3);

    // Past the wrap of the 301-sample ring several times, with whole,
    // fractional, clamped and "keep the previous" delays.
    for (int i = 0; i < 3000; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto x = random.nextFloat() - 0.5f;
            const auto pick = random.nextInt (10);
            const auto delay = pick == 0   ? (float) random.nextInt (40)
                               : pick == 1 ? -1.0f
                               : pick == 2 ? 400.0f
                                           : random.nextFloat() * 290.0f;

            // The framework clamps an over-long delay too, but asserts before it does.
            reference.pushSample (c, x);
            line.pushSample (c, x);
            ASSERT_EQ (line.popSample (c, delay), reference.popSample (c, juce::jmin (delay, 300.0f))) << "sample " << i << " channel " << c;
        }
    }
}

TEST (KVAzimuth, BlockDelayReadsMatchSampleBySampleReads)
{
    // Blocks of wandering, held and partly negative ("keep the previous")
    // delays through the block read, against push and pop sample by sample.
    KVAzimuth::LagrangeDelay blockLine, sampleLine;
    blockLine.prepare (300);
    sampleLine.prepare (300);

    juce::Random random (11);
    int done = 0;

    for (int block = 0; block < 400; ++block)
    {
        const int sizes[] = { 1, 3, 4, 7, 64, 100, 250 };
        const auto numSamples = sizes[random.nextInt ((int) std::size (sizes))];
        const auto kind = random.nextInt (4);
        const auto start = random.nextFloat() * 150.0f;
        const auto slope = (random.nextFloat() - 0.5f) * 0.2f;

        std::vector<float> input ((size_t) numSamples), delays ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            input[(size_t) i] = random.nextFloat() - 0.5f;
            delays[(size_t) i] = kind == 0   ? start                                 // held
                                 : kind == 1 ? (float) (int) start + (float) (i % 3) // whole samples, 0 included
                                             : juce::jmax (0.0f, start + slope * (float) i);

            if (kind == 3 && random.nextInt (8) == 0)
                delays[(size_t) i] = -1.0f;
        }

        auto output = input;
        blockLine.process (0, output.data(), delays.data(), numSamples, cut);

        for (int i = 0; i < numSamples; ++i)
        {
            sampleLine.pushSample (0, input[(size_t) i]);
            ASSERT_EQ (output[(size_t) i], sampleLine.popSample (0, delays[(size_t) i]) * cut)
                << "block " << block << " (kind " << kind << ", " << numSamples << " samples) sample " << i << " delay " << delays[(size_t) i] << " after " << done;
        }

        done += numSamples;
    }
}

TEST (KVAzimuth, StaysFiniteAtEveryHostRateAndBlockSize)
{
    for (double fs : kvtest::hostSampleRates)
    {
        for (float x : { 0.0f, 1.0f })
        {
            KVAzimuth stage;
            prepare (stage, fs, x, 1.0f, 4096);

            auto signal = kvtest::whiteNoise ((int) fs / 2, 1.0f);
            kvtest::processInBlocks (signal, kvtest::hostBlockSizes, [&] (auto& b) { stage.processBlock (b); });

            // Then silence: decaying filters must not leave denormals.
            juce::AudioBuffer<float> silence (2, (int) fs / 2);
            silence.clear();
            kvtest::processInBlocks (silence, { 512 }, [&] (auto& b) { stage.processBlock (b); });

            EXPECT_TRUE (kvtest::allFiniteAndNormal (signal)) << "rate " << fs << " x " << x;
            EXPECT_TRUE (kvtest::allFiniteAndNormal (silence) || ! kvtest::flushesDenormals()) << "rate " << fs << " x " << x;
            EXPECT_LT (kvtest::peak (signal, 0), 4.0f) << "rate " << fs << " x " << x;
        }
    }

    if (! kvtest::flushesDenormals())
        GTEST_SKIP() << kvtest::noFlushToZero;
}

TEST (KVAzimuth, LongerBlocksThanPreparedAreServedInPiecesWithoutAllocating)
{
    // With the defaults nothing wanders once the first glide to the one-sample
    // lag is over, so two instances must agree exactly.
    KVAzimuth small, large;
    prepare (small, 48000.0, 0.0f, 0.5f, 64);
    prepare (large, 48000.0, 0.0f, 0.5f, 4096);

    const std::vector<int> longBlocks { 4096 }, unevenBlocks { 4096, 100 };

    for (auto* stage : { &small, &large })
    {
        auto settle = kvtest::whiteNoise (48000, 0.5f);
        kvtest::processInBlocks (settle, { 64 }, [&] (auto& b) { stage->processBlock (b); });
    }

    auto expected = kvtest::whiteNoise (3 * 4096, 0.5f);
    auto actual = expected;
    kvtest::processInBlocks (expected, longBlocks, [&] (auto& b) { large.processBlock (b); });

    kvtest::AllocationGuard guard;
    kvtest::processInBlocks (actual, unevenBlocks, [&] (auto& b) { small.processBlock (b); });
    EXPECT_TRUE (guard.clean());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " sample " << i;

    // Wandering at full settings, still without allocating.
    small.setAzimuthX (1.0f);
    small.setAzimuthY (1.0f);
    kvtest::AllocationGuard wandering;
    kvtest::processInBlocks (actual, longBlocks, [&] (auto& b) { small.processBlock (b); });
    EXPECT_TRUE (wandering.clean());
    EXPECT_TRUE (kvtest::allFiniteAndNormal (actual));
}

TEST (KVAzimuth, ProcessesWithoutAllocating)
{
    KVAzimuth stage;
    prepare (stage, 48000.0, 1.0f, 1.0f);
    auto buffer = kvtest::whiteNoise (512, 0.5f);

    kvtest::AllocationGuard guard;

    for (int block = 0; block < 100; ++block)
    {
        stage.setAzimuthX (block % 2 == 0 ? 0.3f : 1.0f);
        stage.setAzimuthY (block % 3 == 0 ? 0.0f : 1.0f);
        stage.processBlock (buffer);
    }

    EXPECT_TRUE (guard.clean());
}

TEST (KVAzimuth, BlockDesignsEqualTheOneAtATimeDesigns)
{
    // The block designs evaluate the power and the tangent by series: they
    // must still give the library's bits, the filters downstream being
    // sensitive to the last one. Glides across the whole range of the
    // filter modulation, at the cutoff offsets of both channels.
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        KVAzimuth::ChannelFilter filter;
        filter.prepare (fs, 500);
        constexpr int blocks = 400;

        for (int block = 0; block < blocks; ++block)
        {
            float o[500];

            for (int i = 0; i < 500; ++i)
                o[i] = -0.45f + 0.6f * (float) (block * 500 + i) / (float) (blocks * 500);

            const auto k = block % 2 == 0 ? 0.34f : 0.6f;
            filter.designBlock (o, k, 500);

            for (int i = 0; i < 500; ++i)
            {
                const auto expected = filter.makeDesign (o[i], k);
                const auto& actual = filter.designs[(size_t) i];
                ASSERT_TRUE (actual.b0 == expected.b0 && actual.b1 == expected.b1 && actual.b2 == expected.b2
                             && actual.a1 == expected.a1 && actual.a2 == expected.a2 && actual.g == expected.g
                             && actual.h == expected.h)
                    << "rate " << fs << " o " << o[i] << " offset " << k;
            }
        }
    }
}

TEST (KVAzimuth, SleepingLowPassWakesWithoutAStep)
{
    // At amount 0 the stage runs only the shelves and lets the low-pass
    // sleep. Waking it as the amount leaves 0 must match a low-pass that ran
    // all along: no step, and no difference left after 50 ms.
    for (double fs : { 44100.0, 96000.0, 192000.0 })
    {
        KVAzimuth::ChannelFilter sleeping, awake;
        sleeping.prepare (fs, 64);
        awake.prepare (fs, 64);

        const auto total = (int) fs / 64 * 64; // whole blocks
        const auto wake = total / 2 + 17;
        const auto input = kvtest::whiteNoise (total, 0.9f, 9, 1);
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount { 0.0f };
        amount.reset (16);
        float largest = 0.0f, lastFifty = 0.0f;

        for (int start = 0; start < total; start += 64)
        {
            if (start <= wake && wake < start + 64)
                amount.setTargetValue (0.8f);

            float o[64], x[64];

            // Gliding, then held long enough for the kept terms to be all
            // one design's, then held at another value shortly before the wake.
            for (int i = 0; i < 64; ++i)
            {
                const auto n = start + i;
                o[i] = n < total / 4 ? -0.2f + 0.05f * std::sin ((float) n * 6.0e-4f) : n < wake - 200 ? -0.2f
                                                                                                       : -0.25f;
                x[i] = input.getSample (0, start + i);
            }

            for (auto* filter : { &sleeping, &awake })
                filter->designBlock (o, 0.34f, 64);

            const auto designFor = [] (KVAzimuth::ChannelFilter& f, int i) { return f.held ? f.design : f.designs[(size_t) i]; };
            float shelved[64];

            if (! amount.isSmoothing() && amount.getTargetValue() == 0.0f)
            {
                for (int i = 0; i < 64; ++i)
                {
                    shelved[i] = sleeping.shelve (x[i], designFor (sleeping, i));
                    ASSERT_EQ (shelved[i], awake.processSample (x[i], 0.0f, designFor (awake, i))) << "rate " << fs;
                }

                sleeping.keepForLowPass (shelved, sleeping.held ? &sleeping.design : sleeping.designs.data(), sleeping.held ? 0 : 1, 64);
                continue;
            }

            if (sleeping.lowPassAsleep)
                sleeping.wakeLowPass();

            for (int i = 0; i < 64; ++i)
            {
                const auto a = amount.getNextValue();
                const auto difference = std::abs (sleeping.processSample (x[i], a, designFor (sleeping, i))
                                                  - awake.processSample (x[i], a, designFor (awake, i)));
                largest = juce::jmax (largest, difference);

                if (start + i > wake + (int) (0.05 * fs))
                    lastFifty = juce::jmax (lastFifty, difference);
            }
        }

        EXPECT_LT (largest, 1.0e-6f) << "rate " << fs;
        EXPECT_LT (lastFifty, 1.0e-7f) << "rate " << fs;
    }
}
