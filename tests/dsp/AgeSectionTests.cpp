/*
 * Checks AgeSection against hand-built references. The tests cover its four parameter ranges at
 * their ends and centres, bit-exact output at Age 0 against a shelf, high-pass and low-pass chain,
 * and the wandering peak and narrowed corners at Age 1. They also cover the sixteen-sample
 * coefficient update grid, the flushing of tiny peak outputs, and that skipping the peak at Age 0
 * leaves the output exactly as if it had run. The local helpers prepare a two-channel section and
 * measure a biquad's magnitude response. kvtest supplies noise buffers and splits processing into
 * blocks of the listed sizes.
 */
#include "dsp/AgeSection.h"
#include "dsp/KVRandomSeed.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
    // Every test runs two channels, and the block size is the largest the section is prepared for.
    void prepare (AgeSection& section, double rate, int block)
    {
        section.prepare ({ rate, (juce::uint32) block, 2 });
    }

    // Magnitude of a second-order section at normalised angular frequency w.
    double magnitude (const Biquad& f, double w)
    {
        // z1 is e^-jw, so evaluating the transfer function there gives the response at w. The
        // denominator's leading 1 shows the coefficients are normalised by a0.
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        return std::abs (((double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2) / (1.0 + (double) f.a1 * z1 + (double) f.a2 * z2));
    }
}

TEST (AgeSection, RangeMappings)
{
    AgeSection section;
    const auto& frequency = section.agePeakFrequencyRange;
    const auto& gain = section.agePeakGainRange;
    const auto& highPass = section.ageHighPassRange;
    const auto& lowPass = section.ageLowPassRange;

    // (range, proportion, value, tolerance): ends and centres.
    const struct
    {
        const juce::NormalisableRange<float>& range;
        float q;
        float value;
        float tolerance;
    } cases[] = {
        { frequency, 0.0f, 5100.0f, 0.0f },
        { frequency, 0.5f, 5790.0f, 0.01f },
        { frequency, 1.0f, 6400.0f, 0.0f },
        { gain, 0.0f, 1.0f, 0.0f },
        { gain, 0.5f, 1.3017f, 1.0e-4f },
        { gain, 1.0f, 1.7159f, 1.0e-4f },
        { highPass, 0.0f, 10.0f, 0.0f },
        { highPass, 0.5f, 18.3f, 1.0e-4f },
        { highPass, 1.0f, 33.0f, 0.0f },
        { lowPass, 0.0f, 8410.0f, 0.0f },
        { lowPass, 0.5f, 13500.0f, 0.01f },
        { lowPass, 1.0f, 22000.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.range.convertFrom0to1 (c.q), c.value, c.tolerance) << c.range.start << " to " << c.range.end << " at " << c.q;

    // The ranges' exponents.
    const std::pair<const juce::NormalisableRange<float>*, float> exponents[] = {
        { &frequency, 0.91384f }, { &gain, 1.24686f }, { &highPass, 1.47045f }, { &lowPass, 1.41681f }
    };

    // The test checks 1 / skew. The high-pass centre follows from it: 10 + 23 × 0.5^1.47045 ≈ 10 +
    // 23 × 0.361 ≈ 18.3, the value expected above.
    for (auto [range, exponent] : exponents)
        EXPECT_NEAR (1.0f / range->skew, exponent, 1.0e-4f) << range->start;
}

TEST (AgeSection, AgeZeroIsShelfAndWideOpenCorners)
{
    constexpr double rate = 48000.0;
    AgeSection section;
    prepare (section, rate, 512);

    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    const juce::dsp::ProcessSpec spec { rate, 512, 2 };
    // The reference high shelf at 3520 Hz with Q 0.71 has a linear gain of 10^-0.068, which is
    // -1.36 dB.
    Filter shelf (juce::dsp::IIR::Coefficients<float>::makeHighShelf (rate, 3520.0f, 0.71f, std::pow (10.0f, -0.068f)));
    shelf.prepare (spec);
    juce::dsp::StateVariableTPTFilter<float> highPass, lowPass;
    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highPass.setCutoffFrequency (10.0f);
    highPass.setResonance (1.01f);
    lowPass.setCutoffFrequency (22000.0f);
    lowPass.setResonance (1.15f);
    highPass.prepare (spec);
    lowPass.prepare (spec);

    auto input = kvtest::whiteNoise (4096, 0.5f, 4);
    // Scaling channel 1 by 0.3 makes the channels differ, so any left and right mixing at Age 0
    // would break the exact match.
    input.applyGain (1, 0, 4096, 0.3f);
    auto output = input;
    // The uneven 512 and 100 sample blocks check that block boundaries leave the filter states
    // unchanged.
    kvtest::processInBlocks (output, { 512, 100 }, [&] (juce::AudioBuffer<float>& b) { section.process (b); });

    juce::dsp::AudioBlock<float> block (input);
    shelf.process (juce::dsp::ProcessContextReplacing<float> (block));

    // Running the reference per sample, high-pass before low-pass, fixes the order of operations
    // that the exact comparison below depends on.
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, lowPass.processSample (c, highPass.processSample (c, input.getSample (c, i))));

    // ASSERT_EQ demands bit-for-bit equality, not closeness.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;

    EXPECT_EQ (section.getHighPass().getCutoffFrequency(), 10.0f);
    EXPECT_EQ (section.getLowPass().getCutoffFrequency(), 22000.0f);
}

TEST (AgeSection, AgeOneGivesWanderingPeakAndNarrowCorners)
{
    constexpr double rate = 44100.0;
    AgeSection section;
    section.setAge (1.0f);
    prepare (section, rate, 512);

    // The same buffer is processed in place every block. Only the peak's coefficients are
    // measured, so it does not matter that its contents change.
    auto buffer = kvtest::whiteNoise (512, 0.1f);
    float lowestPeak = 1.0e9f, highestPeak = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        section.process (buffer);

        // The peak's centre is where its gain is highest.
        double bestGain = 0.0, bestFrequency = 0.0;

        // The 1 Hz grid spans 4000 to 7500 Hz, wider than the 5100 to 6400 range, so a centre
        // outside the range would still be found and fail the bounds below.
        for (double f = 4000.0; f <= 7500.0; f += 1.0)
        {
            const auto g = magnitude (section.getPeakFilters()[0], juce::MathConstants<double>::twoPi * f / rate);

            if (g > bestGain)
            {
                bestGain = g;
                bestFrequency = f;
            }
        }

        // 4.69 dB is 20 × log10(1.7159), the top of the gain range.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (bestGain), 4.69, 0.01);
        EXPECT_GE (bestFrequency, 5099.0);
        EXPECT_LE (bestFrequency, 6401.0);
        lowestPeak = juce::jmin (lowestPeak, (float) bestFrequency);
        highestPeak = juce::jmax (highestPeak, (float) bestFrequency);
    }

    // Over 40 blocks of 512 samples, about 0.46 s at 44.1 kHz, the centre must move more than 100
    // Hz.
    EXPECT_GT (highestPeak - lowestPeak, 100.0f);
    EXPECT_EQ (section.getHighPass().getCutoffFrequency(), 33.0f);
    EXPECT_EQ (section.getLowPass().getCutoffFrequency(), 8410.0f);
}

TEST (AgeSection, CoefficientsUpdateEverySixteenSamplesFromEachBlockStart)
{
    // During a ramp the corner follows the Age value of the last update sample.
    const struct
    {
        // The counting restarts at each block's first sample. With { 20 } updates land on 0 and
        // 16. With { 10, 10 } the second block updates only at 0. With { 5, 37 } the second block
        // updates at 0, 16 and 32.
        std::vector<int> blocks;
        int lastUpdateInBlock;
    } cases[] = {
        { { 20 }, 16 }, { { 10, 10 }, 0 }, { { 40 }, 32 }, { { 33, 15 }, 0 }, { { 5, 37 }, 32 }
    };

    for (const auto& c : cases)
    {
        AgeSection section;
        prepare (section, 44100.0, 64);
        section.setAge (1.0f);
        const float* ageValues = nullptr;

        for (auto size : c.blocks)
        {
            auto buffer = kvtest::whiteNoise (size, 0.1f);
            // process returns the Age value it used for each sample, and the values from the last
            // block are indexed after the loop.
            ageValues = section.process (buffer);
        }

        const auto a = ageValues[c.lastUpdateInBlock];
        // Age ramps up from 0 after setAge (1), so a positive value shows the ramp was under way
        // when the coefficients were set.
        EXPECT_GT (a, 0.0f);
        EXPECT_EQ (section.getHighPass().getCutoffFrequency(), section.ageHighPassRange.convertFrom0to1 (a)) << c.blocks.size();
        // The low-pass corner uses 1 - a, so it falls as Age rises.
        EXPECT_EQ (section.getLowPass().getCutoffFrequency(), section.ageLowPassRange.convertFrom0to1 (1.0f - a)) << c.blocks.size();
    }
}

TEST (AgeSection, PeakFlushesTinyOutputsToZero)
{
    AgeSection section;
    prepare (section, 44100.0, 64);

    // Tiny but normal input: the peak writes exact zeros, which the linear
    // filters after it keep at zero.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 5.0e-9f);
    buffer.setSample (1, 3, -4.0e-9f);
    section.process (buffer);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (c, i), 0.0f) << c << " " << i;
}

// At Age 0 the peak is skipped: from cleared states its output is its input.
// "Age" leaving 0 mid-render wakes it exactly, and going back to 0 puts it to
// sleep once its states have decayed; tiny values, which the peak's flush
// turns into 0, leave it as exact. The reference is the section's arithmetic
// with every design made and the peak always run.
TEST (AgeSection, PeakSleepsAtAgeZeroAndWakesExactly)
{
    using namespace TapeFilters;

    // At 22050 Hz the 22000 Hz low-pass corner lies above Nyquist, which exercises belowNyquist.
    for (const auto rate : { 22050.0, 48000.0, 192000.0 })
    {
        const std::vector<int> blocks { 512, 37, 1, 100 };
        // targetAt is read at each block's start and -1 means leave Age alone. A change therefore
        // takes effect at the first block starting at or after wake, and the extra 5 samples place
        // it off the block sizes' pattern.
        const auto wake = (int) (0.3 * rate) + 5, backToZero = (int) (0.6 * rate);
        const auto targetAt = [=] (int start) { return start >= backToZero ? 0.0f : (start >= wake ? 0.7f : -1.0f); };
        // A separate default section, used only for its ranges.
        const AgeSection ranges;

        KVRandomSeed::useFixedSeeds (1);
        AgeSection section;
        prepare (section, rate, 512);

        // Reseeding before each object is created gives the section and the reference oscillator
        // the same fixed seeds.
        KVRandomSeed::useFixedSeeds (1);
        KVOscillator oscillator;
        oscillator.setMode (KVOscillator::Mode::straightLine);
        oscillator.setCentreAndSpread (0.5f, 0.5f);
        oscillator.setFrequency (9.77f);
        oscillator.prepare ((float) rate, 1);

        juce::SmoothedValue<float> age (0.0f);
        age.reset (100);
        StereoSection shelf, peakRecords;
        design (shelf, Coefficients::makeHighShelf (rate, 3520.0f, 0.71f, std::pow (10.0f, -0.068f)));
        StateVariable highPass, lowPass;
        highPass.reset();
        lowPass.reset();
        auto peak = loadPair (peakRecords);

        // A silent stretch and then values the peak's flush turns into 0 while asleep.
        auto exact = kvtest::whiteNoise ((int) rate, 0.5f, 9);
        // Each channel is cleared from silence to 2 × silence, and the last 100 samples of that
        // stretch are set to 5e-9. At 48 kHz that is a clear over 4800 to 9599, with the fill over
        // 9500 to 9599.
        const auto silence = (int) (0.1 * rate);

        for (int c = 0; c < 2; ++c)
        {
            exact.clear (c, silence, silence);
            juce::FloatVectorOperations::fill (exact.getWritePointer (c, 2 * silence - 100), 5.0e-9f, 100);
        }

        auto output = exact;
        int start = 0;

        kvtest::processInBlocks (output, blocks, [&] (juce::AudioBuffer<float>& b) {
            if (targetAt (start) >= 0.0f)
                section.setAge (targetAt (start));

            section.process (b);
            start += b.getNumSamples();
        });

        start = 0;
        kvtest::processInBlocks (exact, blocks, [&] (juce::AudioBuffer<float>& b) {
            if (targetAt (start) >= 0.0f)
                age.setTargetValue (targetAt (start));

            juce::AudioBuffer<float> wander (1, b.getNumSamples());
            oscillator.processBlock (juce::dsp::AudioBlock<float> (wander));

            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const auto a = age.getNextValue();

                // Designs at each block's sample 0 and every sixteenth sample after it, the grid
                // the earlier test checks.
                if (i % 16 == 0)
                {
                    setCoefficients (peakRecords, peak, designPeak (belowNyquist (ranges.agePeakFrequencyRange.convertFrom0to1 (wander.getSample (0, i)), rate),
                                                                    ranges.agePeakGainRange.convertFrom0to1 (a), 0.22, rate));
                    highPass.design (ranges.ageHighPassRange.convertFrom0to1 (a), 1.01f, rate);
                    lowPass.design (belowNyquist (ranges.ageLowPassRange.convertFrom0to1 (1.0f - a), rate), 1.15f, rate);
                }

                // Each channel's shelf output fills its own lane of a Pair, so the flushing peak
                // runs both channels at once before the two state-variable filters.
                const auto y = lowPass.lowPass (highPass.highPass (runFlushingPeak (peak, run (shelf[0], b.getSample (0, i)) * Pair { 1.0f, 0.0f }
                                                                                              + run (shelf[1], b.getSample (1, i)) * Pair { 0.0f, 1.0f })));
                // At a = 0.7, width is 0.25 and amount is min(1, 5.6) = 1, so the output is fully
                // mid/side with the side scaled by 0.25. At a = 0 amount is 0 and y passes
                // unchanged.
                const auto width = 0.6f - 0.5f * a, amount = juce::jmin (1.0f, 8.0f * a);
                const auto mid = 0.5f * (y[0] + y[1]), side = width * (y[0] - y[1]);
                b.setSample (0, i, (1.0f - amount) * y[0] + amount * (mid + side));
                b.setSample (1, i, (1.0f - amount) * y[1] + amount * (mid - side));
            }

            snapToZero (shelf);
            start += b.getNumSamples();
        });

        // Bit-exact again: waking, sleeping and flushing must not change a single sample.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < exact.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), exact.getSample (c, i)) << "rate " << rate << " channel " << c << " sample " << i;
    }
}
