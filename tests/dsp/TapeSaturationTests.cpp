#include "dsp/TapeSaturation.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

namespace
{
    std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int block)
    {
        auto os = std::make_unique<juce::dsp::Oversampling<float>> (
            2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        os->initProcessing ((size_t) block);
        return os;
    }

    void prepare (TapeSaturation& saturation, double rate, int block)
    {
        saturation.prepare ({ rate, (juce::uint32) block, 2 });
    }
}

TEST (TapeSaturation, ShaperCurve)
{
    const std::pair<float, float> table[] = { { 0.0f, 0.0f }, { 0.01f, 0.07f }, { 0.25f / 7.0f, 0.25f }, { 0.1f, 0.25f }, { 0.16f, 0.25f }, { 0.2f, 0.29f }, { 0.5f, 0.59f }, { 1.0f, 1.09f }, { 3.0f, 3.09f } };

    for (auto [x, y] : table)
    {
        EXPECT_NEAR (TapeSaturation::shaper (x), y, 1.0e-6f) << x;
        EXPECT_EQ (TapeSaturation::shaper (-x), -TapeSaturation::shaper (x)) << x;
    }
}

TEST (TapeSaturation, DirtZeroIsTheOversamplerRoundTrip)
{
    TapeSaturation saturation;
    prepare (saturation, 48000.0, 256);
    auto reference = makeOversampler (256);

    auto input = kvtest::whiteNoise (2048, 0.9f, 3);
    auto output = input;

    kvtest::processInBlocks (output, { 256, 77 }, [&] (juce::AudioBuffer<float>& b) { saturation.process (b); });
    kvtest::processInBlocks (input, { 256, 77 }, [&] (juce::AudioBuffer<float>& b) {
        juce::dsp::AudioBlock<float> block (b);
        reference->processSamplesUp (block);
        reference->processSamplesDown (block);
    });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

TEST (TapeSaturation, DirtOneMixesDryAndShapedEqually)
{
    constexpr double rate = 44100.0;
    constexpr int block = 128;

    TapeSaturation saturation;
    saturation.setDirt (1.0f);
    prepare (saturation, rate, block);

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
    kvtest::processInBlocks (output, { block }, [&] (juce::AudioBuffer<float>& b) { saturation.process (b); });
    kvtest::processInBlocks (input, { block }, [&] (juce::AudioBuffer<float>& b) {
        juce::dsp::AudioBlock<float> hostBlock (b);
        auto up = reference->processSamplesUp (hostBlock);
        const auto n = (int) up.getNumSamples();

        for (int c = 0; c < 2; ++c)
            dry.copyFrom (c, 0, up.getChannelPointer ((size_t) c), n);

        const juce::dsp::ProcessContextReplacing<float> context (up);
        chain[0].process (context);

        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                up.setSample (c, j, TapeSaturation::shaper (up.getSample (c, j)));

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

TEST (TapeSaturation, DirtRampTakesFiftyHostSamples)
{
    TapeSaturation saturation;
    prepare (saturation, 44100.0, 512);
    saturation.setDirt (1.0f);

    juce::AudioBuffer<float> buffer (2, 49);
    buffer.clear();
    saturation.process (buffer);
    EXPECT_NEAR (saturation.getDirt().getCurrentValue(), 0.98f, 1.0e-5f);

    juce::AudioBuffer<float> last (2, 1);
    last.clear();
    saturation.process (last);
    EXPECT_EQ (saturation.getDirt().getCurrentValue(), 1.0f);
}
