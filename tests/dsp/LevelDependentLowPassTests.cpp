/*
 * Checks a low-pass whose cutoff and resonance fall as the left channel's level rises. The tests
 * cover how the ranges map, how the corner opens again in silence, that only the left channel
 * steers it, how "frequency response" scales the effect, the eight-sample update cadence and the
 * 10 ms delay. A reference built from framework parts must then match it bit for bit, and a quick
 * tangent must match the library's. The helpers below prepare two channels, run a buffer in blocks
 * and read back what the section last set on its inner low-pass.
 */
#include "dsp/LevelDependentLowPass.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

namespace
{
    // Always prepares two channels, with the given largest block size.
    void prepare (LevelDependentLowPass& lowPass, double rate, int block)
    {
        lowPass.prepare ({ rate, (juce::uint32) block, 2 });
    }

    // Hands the whole buffer to kvtest::processInBlocks with the given block sizes, 512 by
    // default, so the section sees the cut-up that a host would give it.
    void run (LevelDependentLowPass& lowPass, juce::AudioBuffer<float>& buffer, std::vector<int> blocks = { 512 })
    {
        kvtest::processInBlocks (buffer, blocks, [&] (juce::AudioBuffer<float>& b) { lowPass.process (b); });
    }

    // Reads the cutoff last set on the inner low-pass, which changes only at an update, not every
    // sample.
    float cutoff (const LevelDependentLowPass& lowPass) { return lowPass.getDynamicLowPass().getCutoffFrequency(); }
    float resonance (const LevelDependentLowPass& lowPass) { return lowPass.getDynamicLowPass().getResonance(); }
}

TEST (LevelDependentLowPass, RangeMappings)
{
    LevelDependentLowPass lowPass;

    const auto& cutoff = lowPass.cutoffRange;
    const auto& resonance = lowPass.resonanceRange;

    // (range, proportion, value, tolerance)
    const struct
    {
        const juce::NormalisableRange<float>& range;
        float q;
        float value;
        float tolerance;
    } cases[] = {
        { cutoff, 0.0f, 50.0f, 0.0f },
        { cutoff, 0.25f, 223.2f, 0.1f },
        { cutoff, 0.5f, 2000.0f, 0.1f },
        { cutoff, 0.75f, 8086.4f, 0.1f },
        { cutoff, 1.0f, 22000.0f, 0.0f },
        { resonance, 0.0f, 0.1f, 0.0f },
        { resonance, 0.25f, 0.1595f, 1.0e-4f },
        { resonance, 0.5f, 0.35f, 1.0e-5f },
        { resonance, 0.75f, 0.6788f, 1.0e-4f },
        { resonance, 1.0f, 1.15f, 1.0e-6f },
    };

    // Both ranges are skewed: the cutoff's midpoint proportion 0.5 gives 2000 Hz rather than the
    // 11025 Hz a linear 50–22000 Hz range would give. Resonance runs from 0.1 to 1.15 with 0.35 at
    // the middle. The ends are checked with zero tolerance because the later tests compare against
    // 22000 and 1.15 exactly.
    for (const auto& c : cases)
        EXPECT_NEAR (c.range.convertFrom0to1 (c.q), c.value, c.tolerance) << (&c.range == &cutoff ? "cutoff" : "resonance") << " at " << c.q;
}

// A loud passage must pull both the cutoff and the resonance down. Two seconds of silence must
// then return both envelopes to 0, so proportion 1 gives exactly the top of each range. At 48 kHz,
// 22000 Hz lies below the 0.499·rate cap (23952 Hz), so no clamp interferes.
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
    // A fixed seed gives the same right-channel noise in both runs, so the two RMS values differ
    // only by what the left channel does to the cutoff.
    const auto noise = kvtest::whiteNoise (22050, 0.1f, 5);

    // Right-channel noise alone, then with a loud left channel beside it.
    float rightRms[2] = {};

    for (int leftLoud = 0; leftLoud < 2; ++leftLoud)
    {
        LevelDependentLowPass lowPass;
        lowPass.setFrequencyResponse (1.0f);
        prepare (lowPass, rate, 512);

        // In the first run the sine has amplitude 0, so only the right-channel noise, copied in on
        // the next line, reaches the section.
        auto buffer = kvtest::sine (rate, 200.0, leftLoud ? 0.5f : 0.0f, 22050);
        buffer.copyFrom (1, 0, noise, 1, 0, 22050);
        run (lowPass, buffer);

        if (leftLoud == 0)
        {
            // Right-channel noise alone must leave the corner fully open.
            EXPECT_EQ (cutoff (lowPass), 22000.0f);
            EXPECT_FLOAT_EQ (resonance (lowPass), 1.15f);
        }
        else
        {
            EXPECT_LT (cutoff (lowPass), 3000.0f);
        }

        // Measured on channel 1 over a later stretch, after the cutoff has had time to move.
        rightRms[leftLoud] = kvtest::rms (buffer, 1, 11025, 11025);
    }

    // The darkened noise must lose at least half its RMS, that is 6 dB or more.
    EXPECT_LT (rightRms[1], 0.5f * rightRms[0]);
}

TEST (LevelDependentLowPass, FrequencyResponseSetsHowFarLevelDarkens)
{
    float cutoffs[2] = {};

    for (int i = 0; i < 2; ++i)
    {
        LevelDependentLowPass lowPass;
        // Response 0, then 1. The reference below squares it and scales the cutoff follower's
        // input by 0.1 + 0.9·s. So 0 still passes the level at 0.1, which is 20 dB down, and 1
        // passes it whole.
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

// Updates fall at samples 0, 8, 16… counted from each block's start. Tracing the cases: 20 samples
// update at 0, 8 and 16, giving 3. Two blocks of 10 update at 0 and 8 twice, giving 4. Five single
// samples give 5. A block of 16 gives 2 (0 and 8). A block of 17 gives 3. Blocks of 7 and 9 give 3
// (0, then 0 and 8).
TEST (LevelDependentLowPass, UpdatesEveryEightSamplesFromEachBlockStart)
{
    // A loud passage settles the cutoff envelope at 1, which a preparation
    // keeps while it empties the followers. From there each update in
    // silence takes one of 128 steps toward 0, so the cutoff counts the updates.
    const struct
    {
        std::vector<int> blocks;
        int updates;
    } cases[] = {
        { { 20 }, 3 }, { { 10, 10 }, 4 }, { { 1, 1, 1, 1, 1 }, 5 }, { { 16 }, 2 }, { { 17 }, 3 }, { { 7, 9 }, 3 }
    };

    for (const auto& c : cases)
    {
        LevelDependentLowPass lowPass;
        lowPass.setFrequencyResponse (1.0f);
        prepare (lowPass, 48000.0, 64);

        // Full-scale DC on both channels for a second drives the cutoff level to its ceiling, so
        // the cutoff sits at the range's bottom, 50 Hz.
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

        // After n updates in silence the envelope is 1 − n/128, so the cutoff proportion is n/128;
        // for example, 3 updates give convertFrom0to1 (3/128).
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
        // Blocks of 8 make the cutoff readable after every single update.
        prepare (lowPass, rate, 8);

        const int stepAt = 800;
        // 441 samples at 44.1 kHz and 960 at 96 kHz.
        const auto delay = (int) (0.01 * rate);
        auto signal = kvtest::sine (rate, 500.0, 0.8f, stepAt + 2 * delay);
        // AudioBuffer::clear (start, count) silences every channel up to the step, so the level
        // jumps from 0 to 0.8 at sample 800.
        signal.clear (0, stepAt);

        int firstChange = -1;

        // Blocks of 8 put one update at the start of each block.
        for (int start = 0; start < signal.getNumSamples() && firstChange < 0; start += 8)
        {
            // This buffer refers to the signal's own memory at the offset, so each block is
            // processed in place without copying.
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, 8);
            lowPass.process (block);

            if (cutoff (lowPass) < 22000.0f)
                firstChange = start;
        }

        // The change may not come before the delay ends, and must come within 3 ms after it. At
        // 44.1 kHz that is the window 1241–1373; at 96 kHz it is 1760–2048.
        EXPECT_GE (firstChange, stepAt + delay) << rate;
        EXPECT_LE (firstChange, stepAt + delay + (int) (0.003 * rate)) << rate;
    }
}

namespace
{
    // The section from framework parts: peak ballistics followers, linearly
    // interpolating delay lines, IIR filters and the TPT state-variable
    // low-pass, each stepped per sample and channel, with the redesign every
    // eight samples from each block's start.
    class FrameworkLowPass
    {
    public:
        // The ranges are held by reference, so the section passed in must outlive this reference
        // object.
        FrameworkLowPass (const LevelDependentLowPass& section, double rate, float frequencyResponse)
            : cutoffRange (section.cutoffRange), resonanceRange (section.resonanceRange), sampleRate (rate)
        {
            const juce::dsp::ProcessSpec spec { rate, 512, 2 };

            // Peak followers with 100 ms attack and release on each path.
            for (auto* follower : { &cutoffFollower, &resonanceFollower })
            {
                follower->setAttackTime (100.0f);
                follower->setReleaseTime (100.0f);
                follower->setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
                follower->prepare (spec);
            }

            for (auto* delay : { &cutoffDelay, &resonanceDelay })
            {
                delay->setMaximumDelayInSamples (juce::roundToInt (rate));
                // The float constant 0.01f is widened before the multiply, so the delay carries
                // float rounding of 0.01 rather than exactly 10 ms.
                delay->setDelay ((float) ((double) 0.01f * rate));
                delay->prepare (spec);
            }

            using Coefficients = juce::dsp::IIR::Coefficients<float>;
            // Only the cutoff level passes through this 100 Hz smoothing; the resonance level is
            // used straight from its delay.
            smoothing.coefficients = Coefficients::makeLowPass (rate, 100.0f);
            // The top peak's frequency is capped at 0.499·rate so the design stays below Nyquist.
            // At every rate tested, 4170 Hz is used as it is (0.499·22050 ≈ 11003).
            const Coefficients::Ptr designs[] = {
                Coefficients::makeHighPass (rate, 20.2f, 0.89f),
                Coefficients::makePeakFilter (rate, 50.5f, 1.4f, juce::Decibels::decibelsToGain (-3.35f)),
                Coefficients::makePeakFilter (rate, 79.1f, 1.34f, juce::Decibels::decibelsToGain (2.11f)),
                Coefficients::makePeakFilter (rate, juce::jmin (4170.0f, (float) (0.499 * rate)), 0.36f,
                                              juce::Decibels::decibelsToGain (1.61f))
            };

            // Each stage holds one filter per channel, both sharing the same coefficients.
            for (size_t k = 0; k < 4; ++k)
                for (auto& f : equaliser[k])
                    f.coefficients = designs[k];

            lowPass.prepare (spec);
            response.reset (100);
            // The ramp target is the squared response, so 0.7 becomes 0.49.
            response.setCurrentAndTargetValue (frequencyResponse * frequencyResponse);
            // Each envelope read at an update moves it one linear step of 128 toward its target.
            cutoffEnvelope.reset (128);
            resonanceEnvelope.reset (128);
        }

        void process (juce::AudioBuffer<float>& b)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const auto s = response.getNextValue();
                // Only channel 0 feeds the followers, which is why right-channel content can't
                // steer the cutoff.
                const auto x = b.getSample (0, i);
                cutoffDelay.pushSample (0, 2.0f * cutoffFollower.processSample (0, (0.1f + 0.9f * s) * x));
                const auto cutoffLevel = smoothing.processSample (cutoffDelay.popSample (0));
                // The resonance path's gain runs from 0.1 at response 0 to about 3.162 (+10 dB) at
                // response 1, then the follower output is scaled by 2.5.
                resonanceDelay.pushSample (0, 2.5f * resonanceFollower.processSample (0, (0.1f + (3.16227766f - 0.1f) * s) * x));
                const auto resonanceLevel = resonanceDelay.popSample (0);

                // Here i counts from the block's start, so every block opens with an update
                // whatever its size.
                if (i % 8 == 0)
                {
                    cutoffEnvelope.setTargetValue (juce::jlimit (0.0f, 1.0f, cutoffLevel));
                    // A louder level gives a higher envelope and a lower proportion, hence a lower
                    // corner. The cap at 0.499·rate brings the 22000 Hz top down to about 11003 Hz
                    // at 22.05 kHz.
                    const auto cutoff = juce::jmin (cutoffRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, 1.0f - cutoffEnvelope.getNextValue())),
                                                    (float) (0.499 * sampleRate));
                    resonanceEnvelope.setTargetValue (juce::jlimit (0.0f, 1.0f, resonanceLevel));
                    const auto resonance = resonanceRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, 1.0f - resonanceEnvelope.getNextValue()));

                    lowPass.setCutoffFrequency (cutoff);
                    lowPass.setResonance (resonance);
                }

                for (int c = 0; c < 2; ++c)
                {
                    auto y = b.getSample (c, i);

                    // The equaliser runs before the low-pass, on each channel separately.
                    for (auto& section : equaliser)
                        y = section[(size_t) c].processSample (y);

                    b.setSample (c, i, lowPass.processSample (c, y));
                }
            }

            // States are snapped to zero once, after the block's last sample, so any flushing
            // falls at block ends.
            smoothing.snapToZero();

            for (auto& section : equaliser)
                for (auto& f : section)
                    f.snapToZero();
        }

    private:
        const juce::NormalisableRange<float>& cutoffRange;
        const juce::NormalisableRange<float>& resonanceRange;
        double sampleRate;
        juce::dsp::BallisticsFilter<float> cutoffFollower, resonanceFollower;
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> cutoffDelay, resonanceDelay;
        juce::dsp::IIR::Filter<float> smoothing;
        // Four stages, each with a filter for the left and the right channel.
        std::array<std::array<juce::dsp::IIR::Filter<float>, 2>, 4> equaliser;
        juce::dsp::StateVariableTPTFilter<float> lowPass;
        juce::SmoothedValue<float> response, cutoffEnvelope, resonanceEnvelope;
    };
}

// The section steps its followers, delay, filters and low-pass inline, two
// channels at a time; sample for sample it is the framework's arithmetic,
// at rates whose envelope delay is a whole number of samples and at one
// where it is not.
TEST (LevelDependentLowPass, MatchesTheFrameworkPartsExactly)
{
    for (double rate : { 22050.0, 48000.0, 96000.0 })
    {
        for (float response : { 0.0f, 0.7f, 1.0f })
        {
            LevelDependentLowPass lowPass;
            lowPass.setFrequencyResponse (response);
            prepare (lowPass, rate, 512);
            // The reference reads the section's ranges, so it is built from the same lowPass
            // object.
            FrameworkLowPass reference (lowPass, rate, response);

            // Loud and quiet passages, so the corner sweeps both ways.
            auto input = kvtest::sine (rate, 150.0, 0.9f, (int) rate / 2);
            // Noise goes onto the right channel only, above the sine; it passes through the filter
            // but never drives it.
            input.addFrom (1, 0, kvtest::whiteNoise (input.getNumSamples(), 0.3f, 6), 1, 0, input.getNumSamples());
            // The middle third drops about 34 dB, so the corner sweeps down, up and down again.
            input.applyGain (input.getNumSamples() / 3, input.getNumSamples() / 3, 0.02f);
            auto output = input;

            // Blocks of one and two samples start and end the equaliser's
            // wavefront in the same steps.
            const std::vector<int> blocks { 512, 37, 1, 2, 1 };
            kvtest::processInBlocks (output, blocks, [&] (juce::AudioBuffer<float>& b) { lowPass.process (b); });
            kvtest::processInBlocks (input, blocks, [&] (juce::AudioBuffer<float>& b) { reference.process (b); });

            // ASSERT stops at the first mismatch, so one failure reports the rate, response,
            // channel and sample rather than thousands of lines.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << rate << " " << response << " " << c << " " << i;
        }
    }
}

TEST (LevelDependentLowPass, QuickTangentMatchesTheLibraryBitForBit)
{
    auto failures = 0;
    const auto check = [&failures] (double angle)
    {
        // The expected value is the double tangent rounded to float.
        const auto expected = (float) std::tan (angle);
        const auto actual = TapeFilters::tangentAsFloat (angle);

        // Every mismatch is counted, but only the first five are printed.
        if (actual != expected && ++failures <= 5)
            ADD_FAILURE() << "tan (" << angle << "): " << actual << " instead of " << expected;
    };

    // Every corner the low-pass can take (50 Hz to just under half the
    // rate) at host rates from 22.05 to 192 kHz: a stride through all the
    // floats between, and every float below a quarter of the rate (where the
    // co-angle takes over) and below the top.
    for (const auto rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        // The highest corner TapeFilters allows at this rate, which is the loops' upper bound.
        const auto top = TapeFilters::belowNyquist (22000.0f, rate);
        const auto angle = [rate] (float cutoff) { return juce::MathConstants<double>::pi * cutoff / rate; };

        // Each step moves at least one float and about 3 ppm more, covering the whole 50 Hz to top
        // span in a bounded number of checks.
        for (auto cutoff = 50.0f; cutoff < top; cutoff = std::nextafter (cutoff, top) + cutoff * 3.0e-6f)
            check (angle (cutoff));

        // A quarter of the rate gives an angle of π/4, where the tangent is 1. From there, and
        // from the top corner, 50000 consecutive floats downward are all checked.
        for (const auto start : { (float) rate / 4.0f, top })
        {
            auto cutoff = start;

            for (int i = 0; i < 50000; ++i, cutoff = std::nextafter (cutoff, 0.0f))
                check (angle (cutoff));
        }
    }

    // The hard cases: angles whose tangent lies within a few of a double's
    // last places of a midpoint between two floats, where the quick form and
    // the library round apart unless the quick form hands over.
    for (auto t = 5.0e-4f; t < 320.0f; t *= 1.0001f)
        check (std::atan (0.5 * ((double) t + (double) std::nextafter (t, 1000.0f))));

    // All failures are counted; a single assertion at the end sums up every range.
    EXPECT_EQ (failures, 0);
}
