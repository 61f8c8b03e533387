/*
 * Checks the KVGlitchPitch delay stage: an exact four-sample minimum delay, repeats that lose 5 %
 * per pass at full feedback and are wiped below -200 dBFS, a skewed mapping from the time control
 * to samples, and glides between times that shift pitch within set speed limits and then settle on
 * whole samples. Other tests require identical output for any block sizes, no allocations, and
 * output that matches a reference comb sample for sample. KVGlitchPitchProbe reads the read head,
 * ring length and delay target straight off the stage. The local prepare helper fixes the order
 * the stage is set up in.
 */
#include "dsp/KVGlitchPitch.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cmath>

// Reads the stage's read position, ring length and smoothed delay target, which the tests compare
// against exact values.
struct KVGlitchPitchProbe
{
    static double readPosition (const KVGlitchPitch& s) { return s.readPosition; }
    static int ringLength (const KVGlitchPitch& s) { return s.ringLength; }
    static float delayTarget (const KVGlitchPitch& s) { return s.delayTime.getTargetValue(); }
};

namespace
{
    void prepare (KVGlitchPitch& stage, double sampleRate, float time, float feedback, int blockSize = 512)
    {
        // Feedback is set before prepare; its 100-sample ramp toward 0.95 times the value still
        // runs afterwards, as the feedback tests expect.
        stage.setFeedback (feedback);
        stage.prepareToPlay (sampleRate, blockSize);
        // The time is set after prepareToPlay, since its mapping to samples depends on the rate.
        // snapToTargets then starts the head at that delay with no glide.
        stage.setDelayTime (time);
        stage.snapToTargets();
    }

    void run (KVGlitchPitch& stage, juce::AudioBuffer<float>& buffer, const std::vector<int>& blocks = { 512 })
    {
        kvtest::processInBlocks (buffer, blocks, [&] (auto& b) { stage.processBlock (b); });
    }

    juce::AudioBuffer<float> impulse (int numSamples, int at)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        // Different sizes and signs on the two channels show that each repeat keeps its own
        // channel and polarity.
        buffer.setSample (0, at, 1.0f);
        buffer.setSample (1, at, -0.5f);
        return buffer;
    }

    // Distance of the read head from the nearest whole sample.
    double offGrid (const KVGlitchPitch& stage)
    {
        const auto p = KVGlitchPitchProbe::readPosition (stage);
        // Zero means the head sits on a whole sample, so reads need no interpolation.
        return std::abs (p - std::round (p));
    }

    // Mirrors the stage's mapping: 4 + (5 fs - 4) * v^(1/skew), with skew chosen so v = 0.5 gives
    // 0.167 fs. At 44.1 kHz: v = 0 gives 4, 0.5 gives about 7364.7, and 1 gives 220500 samples.
    float targetFor (double sampleRate, float v)
    {
        const auto fs = (float) sampleRate;
        const auto skew = std::log (0.5f) / std::log ((0.167f * fs - 4.0f) / (5.0f * fs - 4.0f));
        return 4.0f + (5.0f * fs - 4.0f) * std::pow (v, 1.0f / skew);
    }
}

TEST (KVGlitchPitch, ShortestSettingIsAnExactFourSampleDelay)
{
    for (double fs : { 44100.0, 96000.0 })
    {
        KVGlitchPitch stage;
        prepare (stage, fs, 0.0f, 0.0f);

        const auto input = kvtest::whiteNoise (10000, 0.7f);
        auto output = input;
        // Host block sizes vary the split, yet output must equal input delayed by exactly four
        // samples, bit for bit.
        run (stage, output, kvtest::hostBlockSizes);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ (output.getSample (c, i), 0.0f);

            for (int i = 4; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - 4)) << "rate " << fs << " sample " << i;
        }

        EXPECT_EQ (offGrid (stage), 0.0);
    }
}

TEST (KVGlitchPitch, FullFeedbackRepeatsDecayByPointNineFive)
{
    KVGlitchPitch stage;
    prepare (stage, 44100.0, 0.0f, 1.0f);

    // Let the feedback reach its target (a 100-sample ramp), then ping.
    auto output = impulse (400, 200);
    // Placing the impulse at 200 leaves time for the feedback ramp to finish first.
    run (stage, output);

    auto expected = 1.0f;

    // Repeats fall every four samples, the first at full size; each later one is 0.95 times the
    // last, and the sample between them stays exactly zero.
    for (int pass = 1; pass <= 40; ++pass)
    {
        EXPECT_FLOAT_EQ (output.getSample (0, 200 + 4 * pass), expected) << "pass " << pass;
        EXPECT_FLOAT_EQ (output.getSample (1, 200 + 4 * pass), -0.5f * expected) << "pass " << pass;
        EXPECT_EQ (output.getSample (0, 201 + 4 * pass), 0.0f);
        expected *= 0.95f;
    }
}

// Every repeat above -200 dBFS sounds; then the tape is wiped, rather than
// the repeats going on for over a thousand passes until they underflow.
TEST (KVGlitchPitch, RepeatsEndInSilenceBelowMinus200Decibels)
{
    KVGlitchPitch stage;
    prepare (stage, 44100.0, 0.0f, 1.0f);

    auto output = impulse (6000, 200);
    run (stage, output);

    const float start[] = { 1.0f, -0.5f };

    for (int c = 0; c < 2; ++c)
    {
        auto expected = start[c];

        // 0.95^n drops below 1e-10 after about 449 passes for the left channel and about 435 for
        // the right, which starts at 0.5; that is roughly sample 2000.
        for (int pass = 1; std::abs (expected) > 1.0e-10f; ++pass, expected *= 0.95f)
            ASSERT_FLOAT_EQ (output.getSample (c, 200 + 4 * pass), expected) << "channel " << c << ", pass " << pass;

        // From sample 5000 on the output must be exactly zero, well past the last audible repeat.
        EXPECT_EQ (kvtest::peak (output, c, 5000), 0.0f) << "channel " << c;
    }
}

TEST (KVGlitchPitch, DelayTimeMapsOverItsSkewedRange)
{
    struct Case
    {
        float v;
        float samples;
    };

    for (auto test : { Case { 0.0f, 4.0f }, Case { 0.5f, 0.167f * 44100.0f }, Case { 1.0f, 5.0f * 44100.0f } })
    {
        KVGlitchPitch stage;
        prepare (stage, 44100.0, test.v, 0.0f);
        // A relative tolerance of 1e-5 covers float rounding in the power law at the 220500-sample
        // end.
        EXPECT_NEAR (KVGlitchPitchProbe::delayTarget (stage), test.samples, test.samples * 1.0e-5f) << "v " << test.v;
    }
}

TEST (KVGlitchPitch, TimeChangesGlideAndSettleOnWholeSamples)
{
    const double fs = 44100.0;
    KVGlitchPitch stage;
    // Block size 1 here and single-sample buffers below let the head's movement be measured at
    // every sample.
    prepare (stage, fs, 0.0f, 0.0f, 1);

    juce::AudioBuffer<float> one (2, 1);
    auto step = [&] (int numSamples, double& slowest, double& fastest) {
        slowest = 1.0e9;
        fastest = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto before = KVGlitchPitchProbe::readPosition (stage);
            one.clear();
            stage.processBlock (one);
            auto moved = KVGlitchPitchProbe::readPosition (stage) - before;

            // A head that wraps past the ring's end looks like a backwards jump, so one ring
            // length is added back.
            if (moved < 0.0)
                moved += KVGlitchPitchProbe::ringLength (stage);

            slowest = juce::jmin (slowest, moved);
            fastest = juce::jmax (fastest, moved);
        }
    };

    // Growing: the head slows (pitch falls), down to 1/31 of normal speed.
    double slowest = 0, fastest = 0;
    stage.setDelayTime (0.75f); // about 1.2 s
    step (4 * (int) fs, slowest, fastest);
    EXPECT_LT (slowest, 0.2);
    // The head never slows below 1/31 of a sample per sample while the delay grows.
    EXPECT_GE (slowest, 1.0 / 31.0 - 1.0e-12);
    EXPECT_LT (fastest, 1.001);
    EXPECT_LT (offGrid (stage), 1.0e-3);

    // Shrinking: the head speeds up (pitch rises), never beyond 11 times.
    stage.setDelayTime (0.0f);
    step (4 * (int) fs, slowest, fastest);
    EXPECT_GT (fastest, 5.0);
    EXPECT_LE (fastest, 11.0 + 1.0e-9);
    EXPECT_GT (slowest, 0.999);
    EXPECT_LT (offGrid (stage), 1.0e-3);

    // Settled: the echo is back on the four-sample delay.
    auto output = impulse (64, 10);
    run (stage, output);
    EXPECT_NEAR (output.getSample (0, 14), 1.0f, 1.0e-3f);
    EXPECT_NEAR (output.getSample (0, 13), 0.0f, 1.0e-3f);
    EXPECT_NEAR (output.getSample (0, 15), 0.0f, 1.0e-3f);
}

TEST (KVGlitchPitch, SettlesOnTheWholePartOfAFractionalTarget)
{
    const double fs = 44100.0;
    KVGlitchPitch stage;
    prepare (stage, fs, 0.0f, 0.0f);
    stage.setDelayTime (0.4f);

    // Three seconds of silence give the glide toward the new target time to finish.
    juce::AudioBuffer<float> settle (2, 3 * (int) fs);
    settle.clear();
    run (stage, settle);

    // The head settles on the whole part of the mapped target, so the echo lands floor(target)
    // samples after the impulse.
    const auto whole = (int) std::floor (targetFor (fs, 0.4f));
    auto output = impulse (whole + 100, 20);
    run (stage, output);

    EXPECT_NEAR (output.getSample (0, 20 + whole), 1.0f, 1.0e-3f);
    EXPECT_NEAR (output.getSample (1, 20 + whole), -0.5f, 1.0e-3f);
    EXPECT_LT (offGrid (stage), 1.0e-3);
}

TEST (KVGlitchPitch, LongDelayIsSilentUntilTheFirstSamplesArrive)
{
    for (float v : { 0.5f, 1.0f })
    {
        // 22.05 kHz keeps the longest delay, 110250 samples, cheap to run.
        const double fs = 22050.0;
        KVGlitchPitch stage;
        prepare (stage, fs, v, 0.0f);

        const auto t = targetFor (fs, v);
        const auto whole = (int) std::floor (t);
        auto output = kvtest::whiteNoise (whole + 2000, 0.5f);
        const auto input = output;
        run (stage, output);

        // The interpolator looks up to three samples ahead of the head.
        EXPECT_EQ (output.getMagnitude (0, whole - 3), 0.0f) << "v " << v;
        EXPECT_GT (output.getMagnitude (0, whole, 2000), 0.1f) << "v " << v;

        if (v == 1.0f)
        {
            // The whole ring: each sample is read just before it is overwritten.
            EXPECT_EQ (whole, KVGlitchPitchProbe::ringLength (stage));
            EXPECT_EQ (output.getSample (0, whole), input.getSample (0, 0));
            EXPECT_EQ (output.getSample (1, whole + 500), input.getSample (1, 500));
        }
    }
}

TEST (KVGlitchPitch, OutputDoesNotDependOnBlockSizes)
{
    // Both stages get the same input, one in blocks of 4096 and the other in host sizes; a time
    // and feedback change between runs must also land identically.
    KVGlitchPitch a, b;
    prepare (a, 48000.0, 0.1f, 0.6f, 4096);
    prepare (b, 48000.0, 0.1f, 0.6f, 4096);

    auto first = kvtest::whiteNoise (24000, 0.5f);
    auto second = kvtest::whiteNoise (24000, 0.5f, 2);
    auto firstCopy = first, secondCopy = second;

    run (a, first, { 4096 });
    run (b, firstCopy, kvtest::hostBlockSizes);
    a.setDelayTime (0.25f);
    b.setDelayTime (0.25f);
    a.setFeedback (0.9f);
    b.setFeedback (0.9f);
    run (a, second, { 4096 });
    run (b, secondCopy, { 31, 1, 512 });

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 24000; ++i)
        {
            ASSERT_EQ (first.getSample (c, i), firstCopy.getSample (c, i)) << i;
            ASSERT_EQ (second.getSample (c, i), secondCopy.getSample (c, i)) << i;
        }
    }
}

TEST (KVGlitchPitch, StaysFiniteAndAllocationFree)
{
    for (double fs : kvtest::hostSampleRates)
    {
        KVGlitchPitch stage;
        prepare (stage, fs, 0.2f, 1.0f, 4096);

        auto signal = kvtest::whiteNoise ((int) fs / 2, 1.0f);
        juce::AudioBuffer<float> silence (2, (int) fs);
        silence.clear();

        // The guard spans both runs and the setDelayTime call between them, so the setter is also
        // checked.
        kvtest::AllocationGuard guard;
        run (stage, signal, kvtest::hostBlockSizes);
        stage.setDelayTime (0.0f);
        run (stage, silence, kvtest::hostBlockSizes);
        EXPECT_TRUE (guard.clean()) << "rate " << fs;

        EXPECT_TRUE (kvtest::allFiniteAndNormal (signal)) << "rate " << fs;
        // Silence may leave denormals unless the platform flushes them, so that check applies only
        // when it does.
        EXPECT_TRUE (kvtest::allFiniteAndNormal (silence) || ! kvtest::flushesDenormals()) << "rate " << fs;
    }

    if (! kvtest::flushesDenormals())
        GTEST_SKIP() << kvtest::noFlushToZero;
}

TEST (KVGlitchPitch, HeldWholeDelayIsTheExactComb)
{
    // Settled on a whole number of samples, the head reads whole samples: the
    // stage is a comb y[i] = v[i - t], v = x + fb y, the feedback ramping;
    // past the ring's end (5 s at 8 kHz), through a stretch of silence where
    // the echoes decay into the range the stage flushes, as the comb does here.
    juce::ScopedNoDenormals noDenormals;

    for (float feedback : { 0.0f, 0.7f })
    {
        KVGlitchPitch stage;
        prepare (stage, 8000.0, 0.0f, 0.0f);
        stage.setFeedback (feedback);

        // 45000 samples at 8 kHz run past the 40000-sample ring.
        auto input = kvtest::whiteNoise (45000, 0.5f);
        // Clears 3001 samples starting at 10001.
        input.clear (10001, 3001);
        auto output = input;
        run (stage, output, { 31, 512, 1, 4096 });

        // Starts at 0, as prepare left it, then ramps linearly over 100 samples to 0.95 times the
        // new feedback.
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fb { 0.0f };
        fb.reset (100);
        fb.setTargetValue (0.95f * feedback);

        for (int c = 0; c < 2; ++c)
        {
            std::vector<float> written ((size_t) input.getNumSamples());
            // Each channel replays the ramp from its start, since the stage ramps both channels
            // together.
            auto ramp = fb;

            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const auto g = ramp.getNextValue();
                const auto y = i >= 4 ? written[(size_t) i - 4] : 0.0f;
                written[(size_t) i] = input.getSample (c, i) + g * y;
                ASSERT_EQ (output.getSample (c, i), y) << "feedback " << feedback << " sample " << i;
            }
        }
    }
}
