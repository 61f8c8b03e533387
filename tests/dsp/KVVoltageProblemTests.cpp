/*
 * Tests a stage that delays its input by an amount an LFO and smoothed random jitter keep moving;
 * "Depth" scales that modulation. Each test sets depth, rate and jitter, has `configure` start the
 * smoothed settings at their targets, then feeds signals through `processBlock` in varied block
 * splits. Results are checked against exact numbers, against values read by
 * `KVVoltageProblemProbe`, against the framework's Thiran delay line, or against `ReferenceWow`,
 * which repeats the stage's arithmetic sample by sample. Slow ramps reveal the delay actually
 * applied. Fixed seeds make the jitter's random draws repeat from one instance to the next.
 */
#include "dsp/KVVoltageProblem.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"
#include "dsp/KVRandomSeed.h"

#include <gtest/gtest.h>

#include <cmath>

// Reads the stage's `modulationState`: a target is what the last settings asked for, a current
// value is where its ramp has got to.
struct KVVoltageProblemProbe
{
    static float rateTarget (const KVVoltageProblem& s) { return s.modulationState->rate.getTargetValue(); }
    static float depthTarget (const KVVoltageProblem& s) { return s.modulationState->depth.getTargetValue(); }
    static float depth (const KVVoltageProblem& s) { return s.modulationState->depth.getCurrentValue(); }
    static float rate (const KVVoltageProblem& s) { return s.modulationState->rate.getCurrentValue(); }
    static float jitter (const KVVoltageProblem& s) { return s.modulationState->jitter.getCurrentValue(); }
    static int jitterCountdown (const KVVoltageProblem& s) { return s.modulationState->jitterCountdown; }
};

namespace
{
    void configure (KVVoltageProblem& stage, double sampleRate, float depth, float rate, float jitter, int blockSize = 512)
    {
        stage.setDepth (depth);
        stage.setRate (rate);
        stage.setJitter (jitter);

        // Apply once, then prepare: the smoothed settings start at their targets.
        stage.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> empty (2, 0);
        // A zero-length block lets the stage take up the new settings without moving any ramp or
        // the LFO.
        stage.processBlock (empty);
        stage.prepareToPlay (sampleRate, blockSize);
    }

    // Hands the buffer to the stage in pieces whose lengths come from `blocks`.
    void run (KVVoltageProblem& stage, juce::AudioBuffer<float>& buffer, const std::vector<int>& blocks = { 512 })
    {
        kvtest::processInBlocks (buffer, blocks, [&] (auto& b) { stage.processBlock (b); });
    }

    // Largest delay seen by a slow ramp (which the all-pass interpolation
    // passes with the set delay), and the smallest.
    std::pair<float, float> delayExtremes (KVVoltageProblem& stage, int numSamples, int skip)
    {
        // A delay of d samples turns sample i of the ramp into (i - d) × slope, so d = i - out /
        // slope. For example, an output of 0.0099 at i = 1000 means a delay of 10 samples. Two
        // seconds at 44.1 kHz keeps the ramp below 0.9.
        constexpr float slope = 1.0e-5f;
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (float) i * slope);

        run (stage, buffer);

        float lowest = 1.0e9f, highest = -1.0e9f;

        // The first `skip` outputs come from the line's empty history, not from the ramp, and
        // would read as a delay of i.
        for (int i = skip; i < numSamples; ++i)
        {
            const auto d = (float) i - buffer.getSample (0, i) / slope;
            // Both channels share one modulation, so their outputs must match bit for bit.
            EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
            lowest = juce::jmin (lowest, d);
            highest = juce::jmax (highest, d);
        }

        return { lowest, highest };
    }
}

TEST (KVVoltageProblem, ZeroDepthIsBitTransparent)
{
    // Jitter 1 checks that random modulation is also dropped when the depth is zero.
    for (float jitter : { 0.0f, 1.0f })
    {
        KVVoltageProblem stage;
        configure (stage, 44100.0, 0.0f, 0.8f, jitter);

        const auto input = kvtest::whiteNoise (20000, 0.8f);
        auto output = input;
        // Mixing 31- and 512-sample blocks puts block edges at irregular places.
        run (stage, output, { 31, 512 });

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << "jitter " << jitter << " sample " << i;
    }
}

TEST (KVVoltageProblem, RateSpanAndDepthDivisor)
{
    struct Case
    {
        float rate;
        float hz;
        float depthFactor;
    };

    // Above 1.6 Hz the depth is divided by rate / 1.6.
    for (auto test : { Case { 0.0f, 0.11f, 1.0f }, Case { 0.5f, 0.8775f, 1.0f }, Case { 0.64f, 1.5695f, 1.0f },
                       Case { 0.8f, 3.0504f, 1.6f / 3.0504f }, Case { 1.0f, 7.0f, 1.6f / 7.0f } })
    {
        KVVoltageProblem stage;
        configure (stage, 44100.0, 0.75f, test.rate, 0.0f);
        EXPECT_NEAR (KVVoltageProblemProbe::rateTarget (stage), test.hz, test.hz * 1.0e-4f) << "rate " << test.rate;
        EXPECT_NEAR (KVVoltageProblemProbe::depthTarget (stage), 0.75f * test.depthFactor, 1.0e-4f) << "rate " << test.rate;
    }
}

TEST (KVVoltageProblem, ChangesRampOverTheirOwnLengths)
{
    KVVoltageProblem stage;
    // All settings start at 0 and are settled, so each following setter starts a ramp from 0.
    configure (stage, 44100.0, 0.0f, 0.0f, 0.0f);
    stage.setDepth (1.0f);
    stage.setRate (0.5f);
    stage.setJitter (1.0f);

    juce::AudioBuffer<float> buffer (2, 50);
    buffer.clear();
    stage.processBlock (buffer);

    // Halfway through the rate's 100-sample ramp.
    EXPECT_NEAR (KVVoltageProblemProbe::rate (stage), 0.5f * (0.11f + 0.8775f), 1.0e-3f);
    // Jitter's target is its input × 0.3, reached over 1000 samples; depth ramps over fs / 10 =
    // 4410 samples.
    EXPECT_NEAR (KVVoltageProblemProbe::jitter (stage), 0.3f * 50.0f / 1000.0f, 1.0e-5f);
    EXPECT_NEAR (KVVoltageProblemProbe::depth (stage), 50.0f / 4410.0f, 1.0e-5f);

    juce::AudioBuffer<float> rest (2, 4360);
    rest.clear();
    stage.processBlock (rest);
    EXPECT_NEAR (KVVoltageProblemProbe::jitter (stage), 0.3f, 1.0e-6f);
    // 50 + 4360 samples is exactly the depth's ramp length, so it lands exactly on 1.
    EXPECT_EQ (KVVoltageProblemProbe::depth (stage), 1.0f);
}

TEST (KVVoltageProblem, DelayStaysWithinTheMappedMaxima)
{
    const double fs = 44100.0;
    // 44.1 samples per millisecond.
    const auto msToSamples = (float) fs / 1000.0f;

    struct Case
    {
        float depth;
        float jitter;
        // For depth 1 without jitter: m = 0.98, u = 0.98 / 1.15 ≈ 0.852, and 40 × 0.852^1.3219 ≈
        // 32.4 ms. Full jitter raises m to 1.025, giving 34.4 ms.
        float highestMs;
    };

    // LFO alone: 0 .. 40 × (0.98 d / 1.15)^1.3219 ms. Full jitter adds at
    // most 0.15 × 0.3 to the modulation: 34.4 ms at full depth.
    for (auto test : { Case { 1.0f, 0.0f, 32.4f }, Case { 0.5f, 0.0f, 40.0f * std::pow (0.49f / 1.15f, 1.3219281f) },
                       Case { 1.0f, 1.0f, 34.4f } })
    {
        KVVoltageProblem stage;
        // Rate 0.6 is about 1.33 Hz, below 1.6 Hz, so the depth stays undivided and two seconds
        // cover more than two LFO cycles.
        configure (stage, fs, test.depth, 0.6f, test.jitter);

        const auto [lowest, highest] = delayExtremes (stage, (int) (fs * 2.0), 64);
        // Half a sample below zero and one sample above the peak allow for the interpolation's
        // error.
        EXPECT_GT (lowest, -0.5f) << "depth " << test.depth << " jitter " << test.jitter;
        EXPECT_LT (highest, test.highestMs * msToSamples + 1.0f) << "depth " << test.depth << " jitter " << test.jitter;

        // Only the plain LFO is sure to reach both ends; with jitter the extremes depend on the
        // draws.
        if (test.jitter == 0.0f)
        {
            EXPECT_LT (lowest, 1.0f) << "depth " << test.depth;
            EXPECT_GT (highest, test.highestMs * msToSamples - 2.0f) << "depth " << test.depth;
        }
    }
}

TEST (KVVoltageProblem, LfoRunsAtTheRate)
{
    // "Rate" 1: 7 Hz. The delay reaches zero once per cycle, at the trough.
    const double fs = 44100.0;
    KVVoltageProblem stage;
    // At 7 Hz the depth is divided by 7 / 1.6, so the peak delay is about 4.6 ms (≈ 200 samples).
    // That is still far above the 10-sample exit threshold.
    configure (stage, fs, 1.0f, 1.0f, 0.0f);

    juce::AudioBuffer<float> buffer (2, (int) fs);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, (float) i * 1.0e-5f);

    run (stage, buffer);

    std::vector<int> troughs;
    bool inTrough = false;

    for (int i = 1; i < buffer.getNumSamples(); ++i)
    {
        const auto delay = (float) i - buffer.getSample (0, i) / 1.0e-5f;

        // The gap between 0.05 and 10 samples works as hysteresis, so each trough is counted once
        // even if the delay hovers near zero.
        if (! inTrough && delay < 0.05f)
        {
            troughs.push_back (i);
            inTrough = true;
        }
        else if (inTrough && delay > 10.0f)
        {
            inTrough = false;
        }
    }

    // One second at 7 Hz holds about seven troughs; 44100 / 7 = 6300 samples apart.
    ASSERT_GE (troughs.size(), 6u);

    for (size_t k = 1; k < troughs.size(); ++k)
        EXPECT_NEAR (troughs[k] - troughs[k - 1], fs / 7.0, 3.0);
}

TEST (KVVoltageProblem, JitterSegmentsLastOneToTwoThirtiethsOfASecond)
{
    KVVoltageProblem stage;
    // A block size of 1 lets the probe see the countdown after every sample.
    configure (stage, 44100.0, 1.0f, 0.3f, 1.0f, 1);

    juce::AudioBuffer<float> sample (2, 1);
    int previous = KVVoltageProblemProbe::jitterCountdown (stage);
    int shortest = 1 << 30, longest = 0, segments = 0;

    for (int i = 0; i < 44100 * 4; ++i)
    {
        sample.clear();
        stage.processBlock (sample);
        const auto countdown = KVVoltageProblemProbe::jitterCountdown (stage);

        // The countdown only rises when a new segment is drawn, so its value right then is the
        // drawn length: fs / 30 = 1470 up to 2 × 1470 - 1 = 2939.
        if (countdown > previous)
        {
            shortest = juce::jmin (shortest, countdown);
            longest = juce::jmax (longest, countdown);
            ++segments;
        }

        previous = countdown;
    }

    // Four seconds is 176400 samples, which is at least 60 segments of at most 2940.
    EXPECT_GE (segments, 60);
    EXPECT_GE (shortest, 1470);
    EXPECT_LE (longest, 2939);
}

TEST (KVVoltageProblem, OutputDoesNotDependOnBlockSizes)
{
    // Without jitter the stage is deterministic: only the block cuts differ.
    // Blocks longer than prepared are served in pieces without allocating.
    KVVoltageProblem whole, cut, small;
    configure (whole, 48000.0, 0.9f, 0.7f, 0.0f, 4096);
    configure (cut, 48000.0, 0.9f, 0.7f, 0.0f, 4096);
    // Prepared for 64 samples while fed longer host blocks, to exercise the piecewise path.
    configure (small, 48000.0, 0.9f, 0.7f, 0.0f, 64);

    const auto input = kvtest::sine (48000.0, 440.0, 0.5f, 48000);
    auto a = input, b = input, pieces = input;
    run (whole, a, { 4096 });
    run (cut, b, kvtest::hostBlockSizes);

    {
        kvtest::AllocationGuard guard;
        run (small, pieces, kvtest::hostBlockSizes);
        EXPECT_TRUE (guard.clean());
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "sample " << i;
            ASSERT_EQ (a.getSample (c, i), pieces.getSample (c, i)) << "prepared for 64, sample " << i;
        }
}

TEST (KVVoltageProblem, MonoBlockIsTheLeftChannelOfAStereoOne)
{
    // The seed is reset before each stage is built, so both stages draw the same jitter sequence.
    KVRandomSeed::useFixedSeeds (7);
    KVVoltageProblem mono;
    configure (mono, 48000.0, 0.8f, 0.6f, 0.7f);
    KVRandomSeed::useFixedSeeds (7);
    KVVoltageProblem stereo;
    configure (stereo, 48000.0, 0.8f, 0.6f, 0.7f);

    const auto input = kvtest::whiteNoise (30000, 0.8f);
    auto both = input;
    juce::AudioBuffer<float> left (1, input.getNumSamples());
    left.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    run (mono, left, kvtest::hostBlockSizes);
    run (stereo, both, kvtest::hostBlockSizes);

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (left.getSample (0, i), both.getSample (0, i)) << "sample " << i;
}

TEST (KVVoltageProblem, InlinedDelayMatchesTheFrameworkDelayExactly)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> reference (300);
    reference.prepare ({ 48000.0, 512, 2 });
    KVVoltageProblem::ThiranDelay line;
    line.prepare (300);

    juce::Random random (4);

    // Past the wrap of the 301-sample ring several times, with delays below
    // one sample, whole, fractional on both sides of 0.618, and clamped.
    for (int i = 0; i < 3000; ++i)
    {
        // Five choices: two of them pick the fractional branch, the others give whole, sub-sample
        // and over-long delays.
        const auto pick = random.nextInt (5);
        const auto delay = pick == 0   ? (float) random.nextInt (40)
                           : pick == 1 ? random.nextFloat()
                           : pick == 2 ? 400.0f
                                       : random.nextFloat() * 290.0f;

        line.setDelay (delay);

        for (int c = 0; c < 2; ++c)
        {
            const auto x = random.nextFloat() - 0.5f;
            // The framework clamps an over-long delay too, but asserts before it does.
            reference.pushSample (c, x);
            line.pushSample (c, x);
            // The framework line gets the clamped delay, the inlined line the raw one, so this
            // also checks that the inlined line clamps to 300.
            ASSERT_EQ (line.popSample (c), reference.popSample (c, juce::jmin (delay, 300.0f))) << "sample " << i << " channel " << c;
        }
    }
}

TEST (KVVoltageProblem, StaysFiniteAndAllocationFree)
{
    for (double fs : kvtest::hostSampleRates)
    {
        KVVoltageProblem stage;
        configure (stage, fs, 1.0f, 1.0f, 1.0f, 4096);

        // Half a second of noise, then half a second of silence after a rate change mid-render.
        auto signal = kvtest::whiteNoise ((int) fs / 2, 1.0f);
        juce::AudioBuffer<float> silence (2, (int) fs / 2);
        silence.clear();

        kvtest::AllocationGuard guard;
        run (stage, signal, kvtest::hostBlockSizes);
        stage.setRate (0.2f);
        run (stage, silence, kvtest::hostBlockSizes);
        EXPECT_TRUE (guard.clean()) << "rate " << fs;

        EXPECT_TRUE (kvtest::allFiniteAndNormal (signal)) << "rate " << fs;
        // Silence may leave denormal tails unless kvtest reports that denormals are flushed to
        // zero.
        EXPECT_TRUE (kvtest::allFiniteAndNormal (silence) || ! kvtest::flushesDenormals()) << "rate " << fs;
    }

    // The assertions above have already run; the skip only flags that the denormal check could not
    // bind.
    if (! kvtest::flushesDenormals())
        GTEST_SKIP() << kvtest::noFlushToZero;
}

namespace
{
    // The stage's arithmetic sample by sample, with the framework's Thiran
    // delay line: the reference for the neutral skip and its wake.
    struct ReferenceWow
    {
        ReferenceWow (double sampleRate, juce::int64 seed, float rateInput, float jitterInput)
            : fs (sampleRate), random (seed), line ((int) std::lround (sampleRate))
        {
            line.prepare ({ fs, 512, 2 });
            depth.reset ((int) (fs / 10.0));
            rate.reset (100);
            jitter.reset (1000);
            // Depth 0 with the settled rate and jitter matches what `configure` leaves in the
            // stage.
            apply (0.0f, rateInput, jitterInput);

            for (auto* smoothed : { &depth, &rate, &jitter })
                smoothed->setCurrentAndTargetValue (smoothed->getTargetValue());
        }

        void apply (float depthInput, float rateInput, float jitterInput)
        {
            // 0.11 Hz at rate 0 and 7 Hz at rate 1, on a logarithmic scale.
            const auto hz = std::pow (10.0f, 1.8037053f * rateInput + -0.9586073f);
            rate.setTargetValue (hz);
            // Above 1.6 Hz the depth shrinks in proportion to the rate, never growing below it.
            depth.setTargetValue (depthInput / juce::jmax (1.0f, hz / 1.6f));
            jitter.setTargetValue (jitterInput * 0.3f);
        }

        float modulation()
        {
            const auto segment = (int) fs / 30;

            if (countdown > 0)
            {
                --countdown;
            }
            else
            {
                // A new segment draws its length first and then its target in [-1, 1). For the
                // comparison to hold sample for sample, these draws must come in the same order as
                // the stage's.
                countdown = segment + random.nextInt (segment);
                target = 2.0f * random.nextFloat() - 1.0f;
                length = juce::jmax (1, countdown);
                position = 0;
                start = value;
            }

            // Phase runs over [0, 2); w maps it to [-1, 1], so the approximated sine receives an
            // argument in [-π, π].
            const auto w = phase <= 1.0f ? phase : phase - 2.0f;
            const auto d = depth.getNextValue();
            const auto lfo = 0.5f + 0.5f * juce::dsp::FastMathApproximations::sin (juce::MathConstants<float>::pi * w);
            const auto jv = jitter.getNextValue();

            if (position < length)
            {
                const auto t = (float) position / (float) length;
                // A smoothstep glide, 3t² - 2t³, from `start` to `target`; the step where
                // `position` reaches `length` lands exactly on the target.
                value = start + (target - start) * (3.0f * t * t - 2.0f * t * t * t);

                if (++position == length)
                    value = target;
            }

            // The LFO spans [0, 0.98] and jitter adds at most ±0.15 × 0.3, all scaled by the
            // depth.
            const auto m = d * (0.98f * lfo + 0.15f * jv * value);
            // Adding 2 × hz / fs per sample and wrapping at 2 gives hz cycles per second. The sum
            // is computed in double, then stored back as float.
            const auto sum = phase + (float) ((double) (2.0f * rate.getNextValue()) / fs);
            phase = sum >= 2.0f ? sum - 2.0f : sum;
            return m;
        }

        void process (juce::AudioBuffer<float>& block)
        {
            // With skew 0.7564708, convertFrom0to1(u) = 40 × u^1.3219 ms, so u = 1 gives the 40 ms
            // ceiling.
            const juce::NormalisableRange<float> range { 0.0f, 40.0f, 0.0f, 0.7564708f };

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                // Dividing by 1.15 and clamping keeps u in [0, 1]; for example, m = 0.98 gives u ≈
                // 0.852.
                const auto u = juce::jlimit (0.0f, 1.0f, modulation() / 1.15f);
                line.setDelay (range.convertFrom0to1 (u) * (float) (fs / 1000.0));

                for (int c = 0; c < 2; ++c)
                {
                    line.pushSample (c, block.getSample (c, i));
                    block.setSample (c, i, line.popSample (c));
                }
            }
        }

        double fs;
        juce::Random random;
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> line;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> depth, rate, jitter;
        float phase = 0.0f, value = 0.0f, start = 0.0f, target = 0.0f;
        int countdown = 0, length = 0, position = 0;
    };
}

TEST (KVVoltageProblem, DepthZeroIsSkippedExactlyAndWakesSeamlessly)
{
    // While "Depth" rests at 0 the stage passes its input untouched, but the
    // LFO, the jitter and its random draws go on: leaving 0 mid-render, and
    // coming back, gives the reference's every sample.
    for (double fs : { 44100.0, 96000.0 })
    {
        KVRandomSeed::useFixedSeeds (41);
        KVVoltageProblem stage;
        configure (stage, fs, 0.0f, 0.5f, 0.6f);
        ReferenceWow reference (fs, 41, 0.5f, 0.6f);

        const auto total = (int) (3.0 * fs);
        auto actual = kvtest::whiteNoise (total, 0.8f);
        auto expected = actual;
        const std::vector<std::pair<double, float>> depthChanges { { 0.5, 0.6f }, { 1.5, 0.0f }, { 2.3, 0.3f } };
        // Block lengths cycle through these sizes, including single samples, so changes fall at
        // varied offsets.
        const int blocks[] = { 512, 31, 1, 64 };

        for (int start = 0, b = 0; start < total; ++b)
        {
            const auto count = juce::jmin (blocks[b % 4], total - start);

            for (const auto& [seconds, depth] : depthChanges)
            {
                const auto at = (int) (seconds * fs);

                // A change applies to both stage and reference before the block that contains its
                // instant, so they switch on the same sample.
                if (at >= start && at < start + count)
                {
                    stage.setDepth (depth);
                    reference.apply (depth, 0.5f, 0.6f);
                }
            }

            // These buffers refer to the parent buffers' samples from `start` on, so processing
            // writes straight into `actual` and `expected`.
            juce::AudioBuffer<float> a (actual.getArrayOfWritePointers(), 2, start, count);
            juce::AudioBuffer<float> e (expected.getArrayOfWritePointers(), 2, start, count);
            stage.processBlock (a);
            reference.process (e);
            start += count;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "rate " << fs << " channel " << c << " sample " << i;
    }
}
