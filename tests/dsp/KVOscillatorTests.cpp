#include "dsp/KVOscillator.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

using Mode = KVOscillator::Mode;

namespace
{
    juce::AudioBuffer<float> run (KVOscillator& oscillator, int numSamples, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        oscillator.processBlock (buffer);
        return buffer;
    }

    // Number of sample-to-sample changes in one channel.
    int countChanges (const juce::AudioBuffer<float>& buffer, int channel)
    {
        int changes = 0;
        const auto* x = buffer.getReadPointer (channel);

        for (int i = 1; i < buffer.getNumSamples(); ++i)
            changes += x[i] != x[i - 1] ? 1 : 0;

        return changes;
    }
}

TEST (KVOscillator, ZeroSpreadSettlesExactlyOnTheCentre)
{
    for (auto mode : { Mode::straightLine, Mode::sCurve })
    {
        KVOscillator oscillator;
        oscillator.setMode (mode);
        oscillator.setFrequency (100.0f);
        oscillator.setCentreAndSpread (0.3f, 0.0f);
        oscillator.prepare (1000.0f, 2);

        // The first glide lasts at most one hold period (10 samples here).
        const auto buffer = run (oscillator, 400);

        for (int c = 0; c < 2; ++c)
            for (int i = 20; i < 400; ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.3f) << "mode " << (int) mode << " channel " << c << " sample " << i;
    }
}

TEST (KVOscillator, TargetsStayInsideTheHalfOpenSpread)
{
    // Jump-like glides at a high rate visit many targets.
    for (auto mode : { Mode::straightLine, Mode::sCurve })
    {
        KVOscillator oscillator;
        oscillator.setMode (mode);
        oscillator.setSmoothing (0.0f);
        oscillator.setFrequency (4410.0f);
        oscillator.setCentreAndSpread (-0.2f, 0.1f);
        oscillator.prepare (44100.0f, 2);

        const auto buffer = run (oscillator, 44100);
        float lowest = 1.0f, highest = -1.0f;

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto v = buffer.getSample (c, i);
                ASSERT_GE (v, -0.3f);
                ASSERT_LT (v, -0.1f);
                lowest = juce::jmin (lowest, v);
                highest = juce::jmax (highest, v);
            }
        }

        // The targets really are spread over the range, not stuck at the centre.
        EXPECT_LT (lowest, -0.28f);
        EXPECT_GT (highest, -0.12f);
    }
}

TEST (KVOscillator, HoldTimesLieBetweenAQuarterAndAWholePeriod)
{
    // The S-curve with smoothing 0 jumps in the first sample of each segment, so
    // the distance between jumps is the drawn countdown: P/4 .. P-1.
    KVOscillator oscillator;
    oscillator.setMode (Mode::sCurve);
    oscillator.setSmoothing (0.0f);
    oscillator.setFrequency (100.0f);
    oscillator.prepare (10000.0f, 1);

    const auto buffer = run (oscillator, 100000, 1);
    const auto* x = buffer.getReadPointer (0);
    int last = 0, shortest = 1 << 30, longest = 0;

    for (int i = 1; i < buffer.getNumSamples(); ++i)
    {
        if (x[i] != x[i - 1])
        {
            shortest = juce::jmin (shortest, i - last);
            longest = juce::jmax (longest, i - last);
            last = i;
        }
    }

    EXPECT_GE (shortest, 25);
    EXPECT_LE (longest, 99);
    EXPECT_LT (shortest, 35);
    EXPECT_GT (longest, 90);
}

TEST (KVOscillator, GlideOfLengthOneGivesItsTargetAtOnce)
{
    KVOscillator smooth, abrupt;

    for (auto* oscillator : { &smooth, &abrupt })
    {
        oscillator->setMode (Mode::sCurve);
        oscillator->setFrequency (10.0f);
        oscillator->setCentreAndSpread (0.0f, 0.0f);
        oscillator->prepare (1000.0f, 1);
        oscillator->setChannel (0, 0.75f, 0.0f);
    }

    abrupt.setSmoothing (0.0f);

    // A one-sample glide lands on the new target immediately; a long one
    // still starts from where the curve was.
    EXPECT_EQ (run (abrupt, 1, 1).getSample (0, 0), 0.75f);
    EXPECT_EQ (run (smooth, 1, 1).getSample (0, 0), 0.0f);
}

TEST (KVOscillator, PreparedChannelsStartFromZeroOrTheirCentre)
{
    KVOscillator linear, curve;
    linear.setMode (Mode::straightLine);
    curve.setMode (Mode::sCurve);

    for (auto* oscillator : { &linear, &curve })
    {
        oscillator->setFrequency (1.0f);
        oscillator->setCentreAndSpread (2.0f, 0.5f);
        oscillator->prepare (44100.0f, 2);
    }

    const auto ramp = run (linear, 64);
    const auto s = run (curve, 64);

    for (int c = 0; c < 2; ++c)
    {
        // The straight line ramps up from 0 towards a target of at least 1.5.
        EXPECT_GT (ramp.getSample (c, 0), 0.0f);
        EXPECT_LT (ramp.getSample (c, 0), 0.01f);
        EXPECT_GT (ramp.getSample (c, 63), ramp.getSample (c, 0));
        // The S-curve begins at the centre and moves slowly away.
        EXPECT_EQ (s.getSample (c, 0), 2.0f);
        EXPECT_NEAR (s.getSample (c, 63), 2.0f, 0.01f);
    }
}

TEST (KVOscillator, PeriodOfOneSampleOrLessDrawsEverySample)
{
    for (float frequency : { 44100.0f, 100000.0f })
    {
        for (auto mode : { Mode::straightLine, Mode::sCurve })
        {
            KVOscillator oscillator;
            oscillator.setMode (mode);
            oscillator.setFrequency (frequency);
            oscillator.prepare (44100.0f, 1);

            // Consecutive random targets can only coincide by a rare accident.
            const auto buffer = run (oscillator, 2000, 1);
            EXPECT_GE (countChanges (buffer, 0), 1990) << "mode " << (int) mode << " frequency " << frequency;
        }
    }
}

TEST (KVOscillator, WritesOnlyTheChannelsItHas)
{
    KVOscillator oscillator;
    oscillator.setCentreAndSpread (-5.0f, 0.0f);
    oscillator.prepare (44100.0f, 2);

    juce::AudioBuffer<float> wide (4, 256);
    wide.clear();
    juce::FloatVectorOperations::fill (wide.getWritePointer (2), 7.0f, 256);
    juce::FloatVectorOperations::fill (wide.getWritePointer (3), 7.0f, 256);
    oscillator.processBlock (wide);

    EXPECT_LT (wide.getSample (0, 255), 0.0f);
    EXPECT_LT (wide.getSample (1, 255), 0.0f);
    EXPECT_EQ (wide.getMagnitude (2, 0, 256), 7.0f);
    EXPECT_EQ (wide.getMagnitude (3, 0, 256), 7.0f);

    juce::AudioBuffer<float> narrow (1, 256);
    narrow.clear();
    oscillator.processBlock (narrow);
    EXPECT_LT (narrow.getSample (0, 255), 0.0f);

    // A one-channel oscillator leaves the second buffer channel alone.
    oscillator.prepare (44100.0f, 1);
    wide.clear();
    oscillator.processBlock (wide);
    EXPECT_LT (wide.getSample (0, 255), 0.0f);
    EXPECT_EQ (wide.getMagnitude (1, 0, 256), 0.0f);

    // A view into a larger buffer: only its own samples are written.
    wide.clear();
    oscillator.processBlock (juce::dsp::AudioBlock<float> (wide).getSubBlock (64, 100));
    EXPECT_EQ (wide.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_LT (wide.getSample (0, 64), 0.0f);
    EXPECT_LT (wide.getSample (0, 163), 0.0f);
    EXPECT_EQ (wide.getMagnitude (0, 164, 92), 0.0f);
}

TEST (KVOscillator, CentreChangeWaitsForTheNextSegmentButSetChannelRestarts)
{
    KVOscillator oscillator;
    oscillator.setMode (Mode::sCurve);
    oscillator.setSmoothing (0.0f);
    oscillator.setFrequency (1.0f);
    oscillator.setCentreAndSpread (0.0f, 0.0f);
    oscillator.prepare (44100.0f, 2);
    run (oscillator, 10);

    // Hold periods of at least 11025 samples: nothing new is drawn soon.
    oscillator.setCentreAndSpread (1.0f, 0.0f);
    auto buffer = run (oscillator, 10);
    EXPECT_EQ (buffer.getSample (0, 9), 0.0f);

    oscillator.setChannel (1, 3.0f, 0.0f);
    buffer = run (oscillator, 10);
    EXPECT_EQ (buffer.getSample (0, 9), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 0), 3.0f);
}

TEST (KVOscillator, ProcessesWithoutAllocating)
{
    KVOscillator oscillator;
    oscillator.setFrequency (2000.0f);
    oscillator.prepare (48000.0f, 2);
    juce::AudioBuffer<float> buffer (2, 512);

    for (auto mode : { Mode::straightLine, Mode::sCurve })
    {
        oscillator.setMode (mode);
        kvtest::AllocationGuard guard;

        for (int block = 0; block < 50; ++block)
            oscillator.processBlock (buffer);

        EXPECT_TRUE (guard.clean());
    }
}
