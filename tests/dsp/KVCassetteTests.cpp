/*
 * Checks the KVCassette tape model and its sections against fixed numbers: how long each control's
 * smoother ramps, that values set before preparation apply at once, that every control changes the
 * sound, that silence decays to exact zeros, that the reported latency matches the measured delay,
 * the Age-driven stereo ratio, the -3 dB output ceiling, and no allocations or locks during
 * processing. Most tests build a fresh KVCassette, apply setters before prepareToPlay, and feed
 * fixed-seed noise or sines through run, which splits a buffer into host-sized blocks. SettingOf
 * lets one routine drive every section through a setter and the smoother that setter feeds.
 */
#include "dsp/KVCassette.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

namespace
{
    // 10^(-3/20); the ceiling checks allow 0.01 % above it for rounding.
    constexpr float minus3dB = 0.70794578f;

    juce::AudioBuffer<float> silence (int numSamples)
    {
        // Two channels, matching the stereo path, and cleared because JUCE leaves a new buffer's
        // samples unset.
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        return buffer;
    }

    void run (KVCassette& cassette, juce::AudioBuffer<float>& buffer, std::vector<int> blocks = { 512 })
    {
        // Cuts the buffer into blocks of the listed sizes and passes each to processBlock, so the
        // cassette's state carries across block boundaries as it would in a host.
        kvtest::processInBlocks (buffer, blocks, [&] (juce::AudioBuffer<float>& b) { cassette.processBlock (b); });
    }

    // Each control's section: how it is set and read, and how many host samples
    // its ramp lasts ("Dirt" steps at twice the host rate, "Bias" a chunk at a time).
    template <typename Section>
    struct SettingOf
    {
        // Printed with each failed expectation so the failing section can be told apart.
        const char* name;
        void (Section::*set) (float);
        // Returns a reference to the section's own smoother, so the test can watch it change while
        // the section processes.
        const juce::SmoothedValue<float>& (Section::*smoother)() const noexcept;
        // For example, Dirt's 50 host samples are 100 smoother steps at its doubled rate.
        int rampSamples;

        // Starting from 0 set before prepare, the smoother rests at 0; after the target becomes 1,
        // rampSamples - 1 samples must leave it still moving and one more must land it exactly on
        // 1. For Bias that is 999 samples, then the 1000th.
        void expectRampLength() const
        {
            Section section;
            (section.*set) (0.0f);
            section.prepare ({ 96000.0, 512, 2 });
            const auto& value = (section.*smoother)();
            EXPECT_EQ (value.getCurrentValue(), 0.0f) << name;

            (section.*set) (1.0f);
            // Only the length matters here; the noise just gives the section something to process.
            auto almost = kvtest::whiteNoise (rampSamples - 1, 0.1f);
            // Uneven blocks of 300 and 17 force the step count to carry across block boundaries.
            kvtest::processInBlocks (almost, { 300, 17 }, [&] (juce::AudioBuffer<float>& b) { section.process (b); });
            EXPECT_TRUE (value.isSmoothing()) << name;

            auto rest = kvtest::whiteNoise (1, 0.1f);
            section.process (rest);
            EXPECT_FALSE (value.isSmoothing()) << name;
            EXPECT_EQ (value.getCurrentValue(), 1.0f) << name;
        }

        // A value given before the preparation is in force without a ramp.
        void expectSettledAt (float given, float expected) const
        {
            Section section;
            (section.*set) (given);
            section.prepare ({ 48000.0, 64, 2 });
            EXPECT_FALSE ((section.*smoother)().isSmoothing()) << name << " " << given;
            EXPECT_FLOAT_EQ ((section.*smoother)().getCurrentValue(), expected) << name << " " << given;
        }
    };

    const SettingOf<AgeSection> ageSetting { "Age", &AgeSection::setAge, &AgeSection::getAge, 100 };
    const SettingOf<BiasTilt> biasSetting { "Bias", &BiasTilt::setBias, &BiasTilt::getBias, 1000 };
    const SettingOf<TapeSaturation> dirtSetting { "Dirt", &TapeSaturation::setDirt, &TapeSaturation::getDirt, 50 };
    const SettingOf<LevelDependentLowPass> responseSetting { "Frequency response", &LevelDependentLowPass::setFrequencyResponse,
                                                             &LevelDependentLowPass::getFrequencyResponse, 100 };
}

//==============================================================================
TEST (KVCassette, SettingsRampOverTheirStepCounts)
{
    ageSetting.expectRampLength();
    biasSetting.expectRampLength();
    dirtSetting.expectRampLength();
    responseSetting.expectRampLength();
}

TEST (KVCassette, SettingsGivenBeforePreparationNeedNoRamp)
{
    // With no ramp, the smoother's current value must already equal the clamped, mapped target;
    // for the three plain controls that is the value given.
    ageSetting.expectSettledAt (0.3f, 0.3f);
    biasSetting.expectSettledAt (0.9f, 0.9f);
    dirtSetting.expectSettledAt (0.7f, 0.7f);

    // "Frequency response" is squared, limited to 0..1 first.
    for (auto [value, target] : { std::pair { 0.5f, 0.25f }, { 1.0f, 1.0f }, { 1.7f, 1.0f }, { -0.2f, 0.0f } })
        responseSetting.expectSettledAt (value, target);
}

// The frame hands each control to its section: any one of them moved alone
// changes what comes out.
TEST (KVCassette, EveryControlReachesTheSound)
{
    // Seed 23 keeps the input fixed, so the baseline and every single-control render see the same
    // samples.
    const auto input = kvtest::whiteNoise (8192, 0.5f, 23);

    // A null setter renders the defaults as the baseline; otherwise one control is set before
    // prepareToPlay, so it is already in force and not still ramping.
    const auto render = [&] (void (KVCassette::*set) (float), float value) {
        KVCassette cassette;

        if (set != nullptr)
            (cassette.*set) (value);

        cassette.prepareToPlay (44100.0, 512);
        auto output = input;
        run (cassette, output);
        return output;
    };

    const auto plain = render (nullptr, 0.0f);
    const std::pair<void (KVCassette::*) (float), float> controls[] = {
        { &KVCassette::setAge, 1.0f }, { &KVCassette::setBias, 1.0f }, { &KVCassette::setDirt, 1.0f }, { &KVCassette::setFrequencyResponse, 1.0f }
    };

    for (size_t i = 0; i < std::size (controls); ++i)
    {
        auto difference = render (controls[i].first, controls[i].second);

        // Subtracting the baseline leaves only what the one control changed.
        for (int c = 0; c < 2; ++c)
            difference.addFrom (c, 0, plain, c, 0, plain.getNumSamples(), -1.0f);

        // A threshold of 1e-3 catches a control that never reaches its section, whose difference
        // would be zero.
        EXPECT_GT (kvtest::rms (difference, 0, 4096), 1.0e-3f) << "control " << i;
    }
}

TEST (KVCassette, SilentInputDecaysToSilence)
{
    KVCassette cassette;
    // Bias stays at its default; the other three controls are at full.
    for (auto set : { &KVCassette::setAge, &KVCassette::setDirt, &KVCassette::setFrequencyResponse })
        (cassette.*set) (1.0f);

    cassette.prepareToPlay (44100.0, 512);

    auto noise = kvtest::whiteNoise (44100, 1.0f);
    run (cassette, noise);

    // One second of full-scale noise loads every filter and envelope; the next two seconds are
    // silence, and only the second of those is checked.
    auto quiet = silence (88200);
    run (cassette, quiet);
    EXPECT_LT (kvtest::peak (quiet, 0, 44100), 1.0e-6f);
    EXPECT_LT (kvtest::peak (quiet, 1, 44100), 1.0e-6f);

    // The skip comes after the level checks, so those still count on a platform that keeps
    // denormals; only the normal-number check depends on flushing.
    if (! kvtest::flushesDenormals())
        GTEST_SKIP() << kvtest::noFlushToZero;

    EXPECT_TRUE (kvtest::allFiniteAndNormal (quiet));
}

// With flush-to-zero on, a low corner's state stops decaying near 1e-35 (its
// step per sample underflows) and would stay there: each section on its own,
// and the whole model, ends silent input in exact zeros, at the defaults and
// with every control moved.
TEST (KVCassette, SilentInputEndsInExactZeros)
{
    using Section = KVCassette::Section;
    // Each pair is the first and last section handed to processSections: the five sections alone,
    // then the whole chain from saturation to limiter.
    const std::pair<Section, Section> spans[] = {
        { Section::saturation, Section::saturation }, { Section::levelLowPass, Section::levelLowPass }, { Section::age, Section::age }, { Section::bias, Section::bias }, { Section::limiter, Section::limiter }, { Section::saturation, Section::limiter }
    };

    for (const auto moved : { false, true })
    {
        for (const auto& [first, last] : spans)
        {
            KVCassette cassette;

            if (moved)
            {
                cassette.setAge (0.7f);
                cassette.setBias (0.8f);
                cassette.setDirt (0.8f);
                cassette.setFrequencyResponse (0.7f);
            }

            cassette.prepareToPlay (48000.0, 512);

            auto signal = kvtest::whiteNoise (24000, 0.5f, 29);
            // Half a second of noise at 48 kHz, padded with zeros to two seconds; the check starts
            // at 72000, one second after the noise stops.
            signal.setSize (2, 96000, true, true);
            kvtest::processInBlocks (signal, { 512 }, [&] (juce::AudioBuffer<float>& b) { cassette.processSections (b, first, last); });

            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (kvtest::peak (signal, c, 72000), 0.0f) << "controls moved " << moved << ", sections " << (int) first
                                                                  << " to " << (int) last << ", channel " << c;
        }
    }
}

//==============================================================================
// The look-ahead plus where quiet broadband noise lines up after the rest of
// the path: the oversampler's own figure (its delay at 0 Hz) would leave it
// late, by most at high rates, where the 22 kHz low-passes act in the band.
TEST (KVCassette, LatencyLinesUpBroadbandNoise)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        KVCassette cassette;
        cassette.prepareToPlay (rate, 512);
        const auto latency = cassette.getLatencyInSamples();

        const auto input = kvtest::whiteNoise (65536, 0.017f, 21); // -40 dBFS RMS
        auto output = input;
        run (cassette, output);

        // The measured lag must be within half a sample of getLatencyInSamples at each rate from
        // 44.1 to 192 kHz.
        EXPECT_NEAR (kvtest::correlationLag (input, output, 0, 4096, latency), latency, 0.5) << rate;
    }
}

TEST (KVCassette, OutputArrivesAfterTheReportedLatency)
{
    KVCassette cassette;
    cassette.prepareToPlay (48000.0, 512);
    const auto latency = cassette.getLatencyInSamples();

    // The same noise goes to both channels, so channel 0 of the output can be compared with
    // channel 0 of the input.
    auto input = kvtest::whiteNoise (16384, 0.05f, 21, 1);
    juce::AudioBuffer<float> buffer (2, input.getNumSamples());
    buffer.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    buffer.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
    run (cassette, buffer);

    int bestLag = -1;
    double best = 0.0;

    // A plain cross-correlation over lags 0 to 399 keeps the lag with the largest positive sum. If
    // no sum is positive, bestLag stays -1 and the check fails.
    for (int lag = 0; lag < 400; ++lag)
    {
        double sum = 0.0;

        // Starting at 4096 skips the start-up stretch and keeps i - lag inside the input for every
        // lag tried.
        for (int i = 4096; i < input.getNumSamples(); ++i)
            sum += (double) buffer.getSample (0, i) * input.getSample (0, i - lag);

        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }

    EXPECT_NEAR (bestLag, latency, 1);
}

//==============================================================================
TEST (KVCassette, AgeSetsStereoWidth)
{
    // A left-only signal stays left-only up to the width step, whose result is
    // then (L - R) / (L + R) = (1 - m) + 2 m w; every later step treats both
    // channels alike.
    const std::pair<float, float> cases[] = { { 0.0f, 1.0f }, { 0.0625f, 1.06875f }, { 0.125f, 1.075f }, { 0.2f, 1.0f }, { 0.6f, 0.6f }, { 1.0f, 0.2f } };

    for (auto [ageValue, ratio] : cases)
    {
        KVCassette cassette;
        cassette.setAge (ageValue);
        cassette.prepareToPlay (44100.0, 256);

        auto buffer = kvtest::sine (44100.0, 1000.0, 0.3f, 4096);
        // The right channel is cleared, so the input is left-only.
        buffer.clear (1, 0, 4096);
        run (cassette, buffer, { 256 });

        for (int i = 0; i < 4096; ++i)
        {
            const auto l = buffer.getSample (0, i), r = buffer.getSample (1, i);

            // Samples where L + R is near zero are skipped, since the ratio blows up there.
            if (std::abs (l + r) > 0.05f)
            {
                ASSERT_NEAR ((l - r) / (l + r), ratio, 1.0e-3f) << ageValue << " at " << i;
            }
        }
    }
}

//==============================================================================
TEST (KVCassette, OutputNeverExceedsMinusThreeDecibels)
{
    for (float setting : { 0.0f, 1.0f })
    {
        KVCassette cassette;

        for (auto set : { &KVCassette::setAge, &KVCassette::setBias, &KVCassette::setDirt, &KVCassette::setFrequencyResponse })
            (cassette.*set) (setting);

        cassette.prepareToPlay (44100.0, 512);

        // Full-scale sine, then +20 dBFS noise bursts between quiet passages.
        auto buffer = kvtest::sine (44100.0, 80.0, 1.0f, 4 * 44100);
        // At amplitude 10 the bursts peak about 20 dB over full scale, enough to drive the limiter
        // hard.
        auto bursts = kvtest::whiteNoise (buffer.getNumSamples(), 10.0f, 13);

        // From one second on, every quarter second: about 125 ms scaled to 1 %, then 2000 samples
        // of bursts, so the limiter must catch a sudden jump after recovering in the quiet.
        for (int start = 44100; start < buffer.getNumSamples(); start += 11025)
        {
            buffer.applyGain (start, 5512, 0.01f);
            buffer.addFrom (0, start + 5512, bursts, 0, start, 2000);
            buffer.addFrom (1, start + 5512, bursts, 1, start, 2000);
        }

        // Alternating 512 and 129 puts the bursts at changing offsets inside blocks.
        run (cassette, buffer, { 512, 129 });

        for (int c = 0; c < 2; ++c)
            EXPECT_LE (kvtest::peak (buffer, c), minus3dB * 1.0001f) << setting;
    }
}

TEST (KVCassette, AudioPathIsRealTimeSafeAndCleanAtHostRates)
{
    for (double rate : kvtest::hostSampleRates)
    {
        for (int block : kvtest::hostBlockSizes)
        {
            KVCassette cassette;
            cassette.prepareToPlay (rate, block);

            // At least three blocks and at least 0.1 s, so the largest blocks still run several
            // times.
            const auto length = juce::jmax (3 * block, (int) (rate * 0.1));
            auto noise = kvtest::whiteNoise (length, 10.0f, 17);
            auto quiet = silence (length);
            std::size_t violations = 0;
            int blockIndex = 0;

            for (auto* signal : { &noise, &quiet })
            {
                kvtest::processInBlocks (*signal, { block }, [&] (juce::AudioBuffer<float>& b) {
                    // Every control keeps moving, so every ramp and redesign runs.
                    const auto setting = (float) (blockIndex++ % 3) * 0.5f;

                    cassette.setAge (setting);
                    cassette.setBias (1.0f - setting);
                    cassette.setDirt (setting);
                    cassette.setFrequencyResponse (setting);

                    // The guard is created after the setters, so only processBlock is counted;
                    // allocations, frees and locks inside the setters are not counted.
                    kvtest::AllocationGuard guard;
                    cassette.processBlock (b);
                    violations += guard.allocations() + guard.deallocations() + guard.locks();
                });

                EXPECT_TRUE (kvtest::allFiniteAndNormal (*signal)) << rate << " Hz, block " << block;
                EXPECT_LE (juce::jmax (kvtest::peak (*signal, 0), kvtest::peak (*signal, 1)), minus3dB * 1.0001f);
            }

            EXPECT_EQ (violations, 0u) << rate << " Hz, block " << block;
        }
    }
}

TEST (KVCassette, RepreparingAtAnotherRateStartsAfresh)
{
    KVCassette cassette;
    cassette.setDirt (1.0f);
    cassette.setFrequencyResponse (1.0f);
    cassette.prepareToPlay (44100.0, 256);

    // Ends quietly: the level envelopes keep their last value through a preparation.
    auto first = kvtest::whiteNoise (8192, 0.2f, 2);
    run (cassette, first, { 256 });
    auto quiet = silence (44100);
    run (cassette, quiet, { 256 });

    // A new rate and block size after state built up at 44.1 kHz; the result must match a cassette
    // prepared only at 96 kHz.
    cassette.prepareToPlay (96000.0, 1024);
    auto second = kvtest::sine (96000.0, 1000.0, 0.3f, 8192);
    auto fresh = second;
    run (cassette, second, { 1024 });

    KVCassette other;
    other.setDirt (1.0f);
    other.setFrequencyResponse (1.0f);
    other.prepareToPlay (96000.0, 1024);
    run (other, fresh, { 1024 });

    // At Age 0 the random wander has no effect, so both runs agree.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < second.getNumSamples(); ++i)
            ASSERT_NEAR (second.getSample (c, i), fresh.getSample (c, i), 1.0e-6f) << c << " " << i;
}
