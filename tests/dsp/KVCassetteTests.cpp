#include "dsp/KVCassette.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

// Reaches the tape model's sections and state for the tests below.
class KVCassetteInspector
{
public:
    explicit KVCassetteInspector (KVCassette& c) : cassette (c) {}

    static float shaper (float x) { return KVCassette::shaper (x); }

    void saturate (juce::AudioBuffer<float>& buffer)
    {
        cassette.dirt.setTargetValue (cassette.dirtInput.load());
        cassette.processSaturation (buffer);
    }

    void age (juce::AudioBuffer<float>& buffer)
    {
        cassette.age.setTargetValue (cassette.ageInput.load());
        cassette.processAge (buffer);
    }

    float dirtValue() const               { return cassette.dirt.getCurrentValue(); }
    float frequencyResponseTarget() const { return cassette.frequencyResponseInput.load(); }

    const juce::SmoothedValue<float>& smoother (int index) const
    {
        const juce::SmoothedValue<float>* all[] = { &cassette.age, &cassette.bias, &cassette.dirt, &cassette.frequencyResponse };
        return *all[index];
    }

    juce::SmoothedValue<float>& cutoffEnvelope() { return cassette.cutoffEnvelope; }
    float lowPassCutoff() const    { return cassette.dynamicLowPass.getCutoffFrequency(); }
    float lowPassResonance() const { return cassette.dynamicLowPass.getResonance(); }
    float ageHighPassCutoff() const { return cassette.ageHighPass.getCutoffFrequency(); }
    float ageLowPassCutoff() const  { return cassette.ageLowPass.getCutoffFrequency(); }
    const Biquad& agePeak (size_t channel) const { return cassette.agePeakFilters[channel]; }
    float ageValue (int i) const { return cassette.scratchA.getSample (0, i); }

    const juce::NormalisableRange<float>& range (int index) const
    {
        const juce::NormalisableRange<float>* all[] = { &cassette.cutoffRange, &cassette.resonanceRange,
                                                        &cassette.agePeakFrequencyRange, &cassette.agePeakGainRange,
                                                        &cassette.ageHighPassRange, &cassette.ageLowPassRange };
        return *all[index];
    }

private:
    KVCassette& cassette;
};

namespace
{
    constexpr float minus3dB = 0.70794578f;

    std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int block)
    {
        auto os = std::make_unique<juce::dsp::Oversampling<float>> (
            2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        os->initProcessing ((size_t) block);
        return os;
    }

    juce::AudioBuffer<float> silence (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        return buffer;
    }

    void run (KVCassette& cassette, juce::AudioBuffer<float>& buffer, std::vector<int> blocks = { 512 })
    {
        kvtest::processInBlocks (buffer, blocks, [&] (juce::AudioBuffer<float>& b) { cassette.processBlock (b); });
    }

    // Magnitude of a second-order section at normalised angular frequency w.
    double magnitude (const Biquad& f, double w)
    {
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        return std::abs (((double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2) / (1.0 + (double) f.a1 * z1 + (double) f.a2 * z2));
    }
}

//==============================================================================
TEST (KVCassette, ShaperCurve)
{
    const std::pair<float, float> table[] = { { 0.0f, 0.0f }, { 0.01f, 0.07f }, { 0.25f / 7.0f, 0.25f }, { 0.1f, 0.25f },
                                              { 0.16f, 0.25f }, { 0.2f, 0.29f }, { 0.5f, 0.59f }, { 1.0f, 1.09f },
                                              { 3.0f, 3.09f } };

    for (auto [x, y] : table)
    {
        EXPECT_NEAR (KVCassetteInspector::shaper (x), y, 1.0e-6f) << x;
        EXPECT_EQ (KVCassetteInspector::shaper (-x), -KVCassetteInspector::shaper (x)) << x;
    }
}

TEST (KVCassette, DirtZeroIsTheOversamplerRoundTrip)
{
    KVCassette cassette;
    cassette.prepareToPlay (48000.0, 256);
    KVCassetteInspector inspector (cassette);
    auto reference = makeOversampler (256);

    auto input = kvtest::whiteNoise (2048, 0.9f, 3);
    auto output = input;

    kvtest::processInBlocks (output, { 256, 77 }, [&] (juce::AudioBuffer<float>& b) { inspector.saturate (b); });
    kvtest::processInBlocks (input, { 256, 77 }, [&] (juce::AudioBuffer<float>& b)
    {
        juce::dsp::AudioBlock<float> block (b);
        reference->processSamplesUp (block);
        reference->processSamplesDown (block);
    });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

TEST (KVCassette, DirtOneMixesDryAndShapedEqually)
{
    constexpr double rate = 44100.0;
    constexpr int block = 128;

    KVCassette cassette;
    cassette.setDirt (1.0f);
    cassette.prepareToPlay (rate, block);
    KVCassetteInspector inspector (cassette);

    // The same path from framework parts: band-pass, curve, Butterworth, shelves.
    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const juce::dsp::ProcessSpec spec { 2 * rate, 2 * block, 2 };
    std::vector<Filter> chain;
    chain.emplace_back (Coefficients::makeBandPass (2 * rate, 639.0f, 1.0f / 6.17f));

    for (auto* section : juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (22000.0f, 2 * rate, 8))
        chain.emplace_back (section);

    chain.emplace_back (Coefficients::makeLowShelf (2 * rate, 390.0f, 0.5f, 2.16f));
    chain.emplace_back (Coefficients::makeHighShelf (2 * rate, 3590.0f, 0.71f, 0.63f));

    for (auto& f : chain)
        f.prepare (spec);

    auto reference = makeOversampler (block);
    juce::AudioBuffer<float> dry (2, 2 * block);

    auto input = kvtest::sine (rate, 220.0, 0.8f, 1024);
    input.addFrom (1, 0, kvtest::whiteNoise (1024, 0.3f, 9), 1, 0, 1024);
    auto output = input;
    kvtest::processInBlocks (output, { block }, [&] (juce::AudioBuffer<float>& b) { inspector.saturate (b); });
    kvtest::processInBlocks (input, { block }, [&] (juce::AudioBuffer<float>& b)
    {
        juce::dsp::AudioBlock<float> hostBlock (b);
        auto up = reference->processSamplesUp (hostBlock);
        const auto n = (int) up.getNumSamples();

        for (int c = 0; c < 2; ++c)
            dry.copyFrom (c, 0, up.getChannelPointer ((size_t) c), n);

        const juce::dsp::ProcessContextReplacing<float> context (up);
        chain[0].process (context);

        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                up.setSample (c, j, KVCassetteInspector::shaper (up.getSample (c, j)));

        for (size_t k = 1; k < chain.size(); ++k)
            chain[k].process (context);

        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                up.setSample (c, j, dry.getSample (c, j) + (up.getSample (c, j) - dry.getSample (c, j)) * 0.5f);

        reference->processSamplesDown (hostBlock);
    });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

TEST (KVCassette, DirtRampTakesFiftyHostSamples)
{
    KVCassette cassette;
    cassette.prepareToPlay (44100.0, 512);
    KVCassetteInspector inspector (cassette);
    cassette.setDirt (1.0f);

    auto buffer = silence (49);
    inspector.saturate (buffer);
    EXPECT_NEAR (inspector.dirtValue(), 0.98f, 1.0e-5f);

    auto last = silence (1);
    inspector.saturate (last);
    EXPECT_EQ (inspector.dirtValue(), 1.0f);
}

TEST (KVCassette, SettingsRampOverTheirStepCounts)
{
    // Index into (age, bias, dirt, frequency response); dirt steps at twice the host rate.
    const struct { int index; int hostSamples; } cases[] = { { 0, 100 }, { 1, 1000 }, { 2, 50 }, { 3, 100 } };

    for (auto [index, hostSamples] : cases)
    {
        KVCassette cassette;
        cassette.setBias (0.0f);
        cassette.prepareToPlay (96000.0, 512);
        KVCassetteInspector inspector (cassette);
        EXPECT_EQ (inspector.smoother (index).getCurrentValue(), 0.0f);

        cassette.setAge (1.0f);
        cassette.setBias (1.0f);
        cassette.setDirt (1.0f);
        cassette.setFrequencyResponse (1.0f);

        auto almost = kvtest::whiteNoise (hostSamples - 1, 0.1f);
        run (cassette, almost, { 300, 17 });
        EXPECT_TRUE (inspector.smoother (index).isSmoothing()) << index;

        auto rest = kvtest::whiteNoise (1, 0.1f);
        run (cassette, rest);
        EXPECT_FALSE (inspector.smoother (index).isSmoothing()) << index;
        EXPECT_EQ (inspector.smoother (index).getCurrentValue(), 1.0f) << index;
    }
}

TEST (KVCassette, SettingsGivenBeforePreparationNeedNoRamp)
{
    KVCassette cassette;
    cassette.setAge (0.3f);
    cassette.setBias (0.9f);
    cassette.setDirt (0.7f);
    cassette.setFrequencyResponse (0.5f);
    cassette.prepareToPlay (48000.0, 64);
    KVCassetteInspector inspector (cassette);

    const float expected[] = { 0.3f, 0.9f, 0.7f, 0.25f };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FALSE (inspector.smoother (i).isSmoothing()) << i;
        EXPECT_FLOAT_EQ (inspector.smoother (i).getCurrentValue(), expected[i]) << i;
    }

    for (auto [value, target] : { std::pair { 1.0f, 1.0f }, { 1.7f, 1.0f }, { -0.2f, 0.0f }, { 0.5f, 0.25f } })
    {
        cassette.setFrequencyResponse (value);
        EXPECT_FLOAT_EQ (inspector.frequencyResponseTarget(), target) << value;
    }
}

TEST (KVCassette, SilentInputDecaysToSilence)
{
    KVCassette cassette;
    for (auto set : { &KVCassette::setAge, &KVCassette::setDirt, &KVCassette::setFrequencyResponse })
        (cassette.*set) (1.0f);

    cassette.prepareToPlay (44100.0, 512);

    auto noise = kvtest::whiteNoise (44100, 1.0f);
    run (cassette, noise);

    auto quiet = silence (88200);
    run (cassette, quiet);
    EXPECT_LT (kvtest::peak (quiet, 0, 44100), 1.0e-6f);
    EXPECT_LT (kvtest::peak (quiet, 1, 44100), 1.0e-6f);
    EXPECT_TRUE (kvtest::allFiniteAndNormal (quiet));
}

//==============================================================================
TEST (KVCassette, RangeMappings)
{
    KVCassette cassette;
    cassette.prepareToPlay (44100.0, 512);
    KVCassetteInspector inspector (cassette);

    // (range, proportion, value, tolerance): cutoff, resonance, then the age ranges' ends and centres.
    const struct { int range; float q; float value; float tolerance; } cases[] = {
        { 0, 0.0f, 50.0f, 0.0f }, { 0, 0.25f, 223.2f, 0.1f }, { 0, 0.5f, 2000.0f, 0.1f },
        { 0, 0.75f, 8086.4f, 0.1f }, { 0, 1.0f, 22000.0f, 0.0f },
        { 1, 0.0f, 0.1f, 0.0f }, { 1, 0.25f, 0.1595f, 1.0e-4f }, { 1, 0.5f, 0.35f, 1.0e-5f },
        { 1, 0.75f, 0.6788f, 1.0e-4f }, { 1, 1.0f, 1.15f, 1.0e-6f },
        { 2, 0.0f, 5100.0f, 0.0f }, { 2, 0.5f, 5790.0f, 0.01f }, { 2, 1.0f, 6400.0f, 0.0f },
        { 3, 0.0f, 1.0f, 0.0f }, { 3, 0.5f, 1.3017f, 1.0e-4f }, { 3, 1.0f, 1.7159f, 1.0e-4f },
        { 4, 0.0f, 10.0f, 0.0f }, { 4, 0.5f, 18.3f, 1.0e-4f }, { 4, 1.0f, 33.0f, 0.0f },
        { 5, 0.0f, 8410.0f, 0.0f }, { 5, 0.5f, 13500.0f, 0.01f }, { 5, 1.0f, 22000.0f, 0.0f },
    };

    for (auto c : cases)
        EXPECT_NEAR (inspector.range (c.range).convertFrom0to1 (c.q), c.value, c.tolerance) << c.range << " at " << c.q;

    // Exponents of the age ranges.
    const float exponents[] = { 0.91384f, 1.24686f, 1.47045f, 1.41681f };

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (1.0f / inspector.range (2 + i).skew, exponents[i], 1.0e-4f) << i;
}

TEST (KVCassette, SilenceOpensTheLowPass)
{
    KVCassette cassette;
    cassette.setFrequencyResponse (1.0f);
    cassette.prepareToPlay (48000.0, 512);
    KVCassetteInspector inspector (cassette);

    auto loud = kvtest::sine (48000.0, 300.0, 0.9f, 48000);
    run (cassette, loud);
    EXPECT_LT (inspector.lowPassCutoff(), 2000.0f);
    EXPECT_LT (inspector.lowPassResonance(), 0.5f);

    auto quiet = silence (96000);
    run (cassette, quiet);
    EXPECT_EQ (inspector.lowPassCutoff(), 22000.0f);
    EXPECT_FLOAT_EQ (inspector.lowPassResonance(), 1.15f);
}

TEST (KVCassette, OnlyTheLeftChannelSteersTheLowPass)
{
    constexpr double rate = 44100.0;
    const auto noise = kvtest::whiteNoise (22050, 0.1f, 5);

    // Right-channel noise alone, then with a loud left channel beside it.
    float rightRms[2] = {};

    for (int leftLoud = 0; leftLoud < 2; ++leftLoud)
    {
        KVCassette cassette;
        cassette.setFrequencyResponse (1.0f);
        cassette.prepareToPlay (rate, 512);
        KVCassetteInspector inspector (cassette);

        auto buffer = kvtest::sine (rate, 200.0, leftLoud ? 0.5f : 0.0f, 22050);
        buffer.copyFrom (1, 0, noise, 1, 0, 22050);
        run (cassette, buffer);

        if (leftLoud == 0)
        {
            EXPECT_EQ (inspector.lowPassCutoff(), 22000.0f);
            EXPECT_FLOAT_EQ (inspector.lowPassResonance(), 1.15f);
        }
        else
        {
            EXPECT_LT (inspector.lowPassCutoff(), 3000.0f);
        }

        rightRms[leftLoud] = kvtest::rms (buffer, 1, 11025, 11025);
    }

    EXPECT_LT (rightRms[1], 0.5f * rightRms[0]);
}

TEST (KVCassette, FrequencyResponseSetsHowFarLevelDarkens)
{
    float cutoffs[2] = {};

    for (int i = 0; i < 2; ++i)
    {
        KVCassette cassette;
        cassette.setFrequencyResponse ((float) i);
        cassette.prepareToPlay (44100.0, 512);
        KVCassetteInspector inspector (cassette);

        auto buffer = kvtest::sine (44100.0, 200.0, 0.5f, 22050);
        run (cassette, buffer);
        cutoffs[i] = inspector.lowPassCutoff();
    }

    // At 0 the level still counts, 20 dB down.
    EXPECT_LT (cutoffs[0], 21000.0f);
    EXPECT_LT (cutoffs[1], 0.5f * cutoffs[0]);
}

TEST (KVCassette, LowPassUpdatesEveryEightSamplesFromEachBlockStart)
{
    // From a settled envelope of 1 and silence, each update takes one of 128
    // steps toward 0, so the steps taken count the updates.
    const struct { std::vector<int> blocks; int updates; } cases[] = {
        { { 20 }, 3 }, { { 10, 10 }, 4 }, { { 1, 1, 1, 1, 1 }, 5 }, { { 16 }, 2 }, { { 17 }, 3 }, { { 7, 9 }, 3 } };

    for (const auto& c : cases)
    {
        KVCassette cassette;
        cassette.prepareToPlay (48000.0, 64);
        KVCassetteInspector inspector (cassette);
        inspector.cutoffEnvelope().setCurrentAndTargetValue (1.0f);

        for (auto size : c.blocks)
        {
            auto buffer = silence (size);
            cassette.processBlock (buffer);
        }

        EXPECT_NEAR (inspector.cutoffEnvelope().getCurrentValue(), 1.0f - (float) c.updates / 128.0f, 1.0e-6f)
            << c.blocks.size() << " blocks, first " << c.blocks[0];
    }
}

TEST (KVCassette, LevelStepReachesTheLowPassAfterTenMilliseconds)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        KVCassette cassette;
        cassette.setFrequencyResponse (1.0f);
        cassette.prepareToPlay (rate, 8);
        KVCassetteInspector inspector (cassette);

        const int stepAt = 800;
        const auto delay = (int) (0.01 * rate);
        auto signal = kvtest::sine (rate, 500.0, 0.8f, stepAt + 2 * delay);
        signal.clear (0, stepAt);

        int firstChange = -1;

        // Blocks of 8 put one update at the start of each block.
        for (int start = 0; start < signal.getNumSamples() && firstChange < 0; start += 8)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, 8);
            cassette.processBlock (block);

            if (inspector.lowPassCutoff() < 22000.0f)
                firstChange = start;
        }

        EXPECT_GE (firstChange, stepAt + delay) << rate;
        EXPECT_LE (firstChange, stepAt + delay + (int) (0.003 * rate)) << rate;
    }
}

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

        EXPECT_NEAR (kvtest::correlationLag (input, output, 0, 4096, latency), latency, 0.5) << rate;
    }
}

TEST (KVCassette, OutputArrivesAfterTheReportedLatency)
{
    KVCassette cassette;
    cassette.prepareToPlay (48000.0, 512);
    const auto latency = cassette.getLatencyInSamples();

    auto input = kvtest::whiteNoise (16384, 0.05f, 21, 1);
    juce::AudioBuffer<float> buffer (2, input.getNumSamples());
    buffer.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    buffer.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
    run (cassette, buffer);

    int bestLag = -1;
    double best = 0.0;

    for (int lag = 0; lag < 400; ++lag)
    {
        double sum = 0.0;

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
TEST (KVCassette, AgeZeroIsShelfAndWideOpenCorners)
{
    constexpr double rate = 48000.0;
    KVCassette cassette;
    cassette.prepareToPlay (rate, 512);
    KVCassetteInspector inspector (cassette);

    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    const juce::dsp::ProcessSpec spec { rate, 512, 2 };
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
    input.applyGain (1, 0, 4096, 0.3f);
    auto output = input;
    kvtest::processInBlocks (output, { 512, 100 }, [&] (juce::AudioBuffer<float>& b) { inspector.age (b); });

    juce::dsp::AudioBlock<float> block (input);
    shelf.process (juce::dsp::ProcessContextReplacing<float> (block));

    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, lowPass.processSample (c, highPass.processSample (c, input.getSample (c, i))));

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;

    EXPECT_EQ (inspector.ageHighPassCutoff(), 10.0f);
    EXPECT_EQ (inspector.ageLowPassCutoff(), 22000.0f);
}

TEST (KVCassette, AgeOneGivesWanderingPeakAndNarrowCorners)
{
    constexpr double rate = 44100.0;
    KVCassette cassette;
    cassette.setAge (1.0f);
    cassette.prepareToPlay (rate, 512);
    KVCassetteInspector inspector (cassette);

    auto buffer = kvtest::whiteNoise (512, 0.1f);
    float lowestPeak = 1.0e9f, highestPeak = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        inspector.age (buffer);

        // The peak's centre is where its gain is highest.
        double bestGain = 0.0, bestFrequency = 0.0;

        for (double f = 4000.0; f <= 7500.0; f += 1.0)
        {
            const auto g = magnitude (inspector.agePeak (0), juce::MathConstants<double>::twoPi * f / rate);

            if (g > bestGain)
            {
                bestGain = g;
                bestFrequency = f;
            }
        }

        EXPECT_NEAR (juce::Decibels::gainToDecibels (bestGain), 4.69, 0.01);
        EXPECT_GE (bestFrequency, 5099.0);
        EXPECT_LE (bestFrequency, 6401.0);
        lowestPeak = juce::jmin (lowestPeak, (float) bestFrequency);
        highestPeak = juce::jmax (highestPeak, (float) bestFrequency);
    }

    EXPECT_GT (highestPeak - lowestPeak, 100.0f);
    EXPECT_EQ (inspector.ageHighPassCutoff(), 33.0f);
    EXPECT_EQ (inspector.ageLowPassCutoff(), 8410.0f);
}

TEST (KVCassette, AgeSetsStereoWidth)
{
    // A left-only signal stays left-only up to the width step, whose result is
    // then (L - R) / (L + R) = (1 - m) + 2 m w; every later step treats both
    // channels alike.
    const std::pair<float, float> cases[] = { { 0.0f, 1.0f }, { 0.0625f, 1.06875f }, { 0.125f, 1.075f },
                                              { 0.2f, 1.0f }, { 0.6f, 0.6f }, { 1.0f, 0.2f } };

    for (auto [ageValue, ratio] : cases)
    {
        KVCassette cassette;
        cassette.setAge (ageValue);
        cassette.prepareToPlay (44100.0, 256);

        auto buffer = kvtest::sine (44100.0, 1000.0, 0.3f, 4096);
        buffer.clear (1, 0, 4096);
        run (cassette, buffer, { 256 });

        for (int i = 2048; i < 4096; ++i)
        {
            const auto l = buffer.getSample (0, i), r = buffer.getSample (1, i);

            if (std::abs (l + r) > 0.05f)
            {
                ASSERT_NEAR ((l - r) / (l + r), ratio, 1.0e-3f) << ageValue << " at " << i;
            }
        }
    }
}

TEST (KVCassette, AgeCoefficientsUpdateEverySixteenSamplesFromEachBlockStart)
{
    // During a ramp the corner follows the Age value of the last update sample.
    const struct { std::vector<int> blocks; int lastUpdateInBlock; } cases[] = {
        { { 20 }, 16 }, { { 10, 10 }, 0 }, { { 40 }, 32 }, { { 33, 15 }, 0 }, { { 5, 37 }, 32 } };

    for (const auto& c : cases)
    {
        KVCassette cassette;
        cassette.prepareToPlay (44100.0, 64);
        KVCassetteInspector inspector (cassette);
        cassette.setAge (1.0f);

        for (auto size : c.blocks)
        {
            auto buffer = kvtest::whiteNoise (size, 0.1f);
            inspector.age (buffer);
        }

        const auto a = inspector.ageValue (c.lastUpdateInBlock);
        EXPECT_GT (a, 0.0f);
        EXPECT_EQ (inspector.ageHighPassCutoff(), inspector.range (4).convertFrom0to1 (a)) << c.blocks.size();
        EXPECT_EQ (inspector.ageLowPassCutoff(), inspector.range (5).convertFrom0to1 (1.0f - a)) << c.blocks.size();
    }
}

TEST (KVCassette, PeakFlushesTinyOutputsToZero)
{
    KVCassette cassette;
    cassette.prepareToPlay (44100.0, 64);
    KVCassetteInspector inspector (cassette);

    // Tiny but normal input: the peak writes exact zeros, which the linear
    // filters after it keep at zero.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 5.0e-9f);
    buffer.setSample (1, 3, -4.0e-9f);
    inspector.age (buffer);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (c, i), 0.0f) << c << " " << i;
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
        auto bursts = kvtest::whiteNoise (buffer.getNumSamples(), 10.0f, 13);

        for (int start = 44100; start < buffer.getNumSamples(); start += 11025)
        {
            buffer.applyGain (start, 5512, 0.01f);
            buffer.addFrom (0, start + 5512, bursts, 0, start, 2000);
            buffer.addFrom (1, start + 5512, bursts, 1, start, 2000);
        }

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

            const auto length = juce::jmax (3 * block, (int) (rate * 0.1));
            auto noise = kvtest::whiteNoise (length, 10.0f, 17);
            auto quiet = silence (length);
            std::size_t violations = 0;
            int blockIndex = 0;

            for (auto* signal : { &noise, &quiet })
            {
                kvtest::processInBlocks (*signal, { block }, [&] (juce::AudioBuffer<float>& b)
                {
                    // Every control keeps moving, so every ramp and redesign runs.
                    const auto setting = (float) (blockIndex++ % 3) * 0.5f;

                    cassette.setAge (setting);
                    cassette.setBias (1.0f - setting);
                    cassette.setDirt (setting);
                    cassette.setFrequencyResponse (setting);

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
