/*
 * Checks a saturation stage run at twice the host rate. The tests cover the shaping curve's
 * values, its symmetry and its four-lane form, and show that Dirt 0 gives exactly the
 * oversampler's round trip. Dirt 1 and Dirt changes mid-render must match ExactSaturation bit for
 * bit, with no allocation. That reference goes through five steps: it upsamples and keeps the dry
 * signal, band-passes and shapes it, applies a Butterworth and two shelves, mixes by half the
 * ramped Dirt, then downsamples. A last test checks the Dirt ramp's length in host samples.
 */
#include "dsp/TapeSaturation.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // Two channels and factor exponent 1, which means 2× oversampling, using half-band polyphase
    // IIR stages at maximum quality without integer latency.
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

    // The section built from framework parts, block by block: oversampler,
    // band-pass, curve, Butterworth, shelves, each shaped sample mixed with
    // the dry one by a ramped "Dirt". Every shaped sample is computed, also at 0.
    class ExactSaturation
    {
    public:
        // The block must be the largest the reference will see, since it sizes both the
        // oversampler and the dry buffer.
        ExactSaturation (double rate, int block, float initialDirt) : oversampler (makeOversampler (block))
        {
            using Coefficients = juce::dsp::IIR::Coefficients<float>;
            // Every design runs at 2·rate, because it filters the upsampled signal. A Q of 1/6.17,
            // about 0.16, gives a wide band around 639 Hz.
            chain.emplace_back (Coefficients::makeBandPass (2 * rate, 639.0f, 1.0f / 6.17f));

            // An order-8 design comes back as several second-order sections, each chained as its
            // own filter after the curve.
            for (auto* section : juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (22000.0f, 2 * rate, 8))
                chain.emplace_back (section);

            chain.emplace_back (Coefficients::makeLowShelf (2 * rate, 390.0f, 0.5f, 2.16f));
            chain.emplace_back (Coefficients::makeHighShelf (2 * rate, 3590.0f, 0.71f, 0.63f));

            for (auto& f : chain)
                f.prepare ({ 2 * rate, (juce::uint32) (2 * block), 2 });

            // The ramp advances once per oversampled sample, so 100 steps take 50 host samples.
            dirt.reset (100);
            dirt.setCurrentAndTargetValue (initialDirt);
            dry.setSize (2, 2 * block);
        }

        void setDirt (float value) { dirt.setTargetValue (value); }

        void process (juce::AudioBuffer<float>& buffer)
        {
            juce::dsp::AudioBlock<float> hostBlock (buffer);
            auto up = oversampler->processSamplesUp (hostBlock);
            const auto n = (int) up.getNumSamples();

            // The dry copy is taken before any filtering, so the mix blends the unfiltered
            // upsampled signal.
            for (int c = 0; c < 2; ++c)
                dry.copyFrom (c, 0, up.getChannelPointer ((size_t) c), n);

            const juce::dsp::ProcessContextReplacing<float> context (up);
            // Only the band-pass comes before the curve; the rest of the chain runs after it.
            chain[0].process (context);

            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < n; ++j)
                    up.setSample (c, j, TapeSaturation::shaper (up.getSample (c, j)));

            for (size_t k = 1; k < chain.size(); ++k)
                chain[k].process (context);

            for (int j = 0; j < n; ++j)
            {
                // With m = 0.5·Dirt, Dirt 1 gives (dry + shaped)/2. At 0 the output is dry +
                // diff·0, which equals dry for finite samples, so the shaped path runs but leaves
                // no trace.
                const auto m = 0.5f * dirt.getNextValue();

                for (int c = 0; c < 2; ++c)
                    up.setSample (c, j, dry.getSample (c, j) + (up.getSample (c, j) - dry.getSample (c, j)) * m);
            }

            // Writes the downsampled result back into the host buffer.
            oversampler->processSamplesDown (hostBlock);
        }

    private:
        using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
        std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
        std::vector<Filter> chain;
        juce::SmoothedValue<float> dirt;
        juce::AudioBuffer<float> dry;
    };

    // Compares both channels over a's length; b must be at least as long.
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

        return largest;
    }
}

TEST (TapeSaturation, ShaperCurve)
{
    // The curve has slope 7 near zero (0.01 gives 0.07). It is flat at 0.25 from 0.25/7 up to
    // 0.16, then follows x + 0.09 (0.2 gives 0.29, 3 gives 3.09), which meets 0.25 at 0.16.
    const std::pair<float, float> table[] = { { 0.0f, 0.0f }, { 0.01f, 0.07f }, { 0.25f / 7.0f, 0.25f }, { 0.1f, 0.25f }, { 0.16f, 0.25f }, { 0.2f, 0.29f }, { 0.5f, 0.59f }, { 1.0f, 1.09f }, { 3.0f, 3.09f } };

    for (auto [x, y] : table)
    {
        EXPECT_NEAR (TapeSaturation::shaper (x), y, 1.0e-6f) << x;
        // Odd symmetry is checked exactly, not within a tolerance.
        EXPECT_EQ (TapeSaturation::shaper (-x), -TapeSaturation::shaper (x)) << x;
    }
}

// The four-lane curve gives the float curve's bits, at the corners too.
TEST (TapeSaturation, ShaperOnFourLanesIsBitExact)
{
    // Compares bit patterns, so −0 against +0 or differing denormals count as failures.
    const auto bitsOf = [] (float value) {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    };

    // The corners are zero, a denormal, both flat-section breakpoints with the next float above
    // each, a huge value and infinity.
    const float corners[] = { 0.0f, 1.0e-40f, 0.25f / 7.0f, std::nextafter (0.25f / 7.0f, 1.0f), 0.16f,
                              std::nextafter (0.16f, 1.0f), 0.3f, 1.0e30f, std::numeric_limits<float>::infinity() };

    for (auto x : corners)
    {
        // Puts each corner, its negative, the next float toward zero and that float's negative
        // into the four lanes.
        const float inputs[] = { x, -x, std::nextafter (x, 0.0f), -std::nextafter (x, 0.0f) };
        const auto lanes = TapeSaturation::shaper (TapeFilters::Quad { inputs[0], inputs[1], inputs[2], inputs[3] });

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (bitsOf (lanes[i]), bitsOf (TapeSaturation::shaper (inputs[i]))) << inputs[i];
    }

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto lanes = TapeSaturation::shaper (TapeFilters::Quad { nan, -nan, nan, -nan });

    // For NaN only NaN-ness is required, not the bits.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (std::isnan (lanes[i]));
}

// setDirt is never called, so the default Dirt must give exactly an identically built
// oversampler's up-and-down pass.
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
    // Starting the reference at Dirt 1 means no ramp from 0 runs, matching the section's Dirt set
    // before prepare.
    ExactSaturation reference (rate, block, 1.0f);

    auto input = kvtest::sine (rate, 220.0, 0.8f, 1024);
    input.addFrom (1, 0, kvtest::whiteNoise (1024, 0.3f, 9), 1, 0, 1024);
    auto output = input;
    kvtest::processInBlocks (output, { block }, [&] (juce::AudioBuffer<float>& b) { saturation.process (b); });
    kvtest::processInBlocks (input, { block }, [&] (juce::AudioBuffer<float>& b) { reference.process (b); });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

// "Dirt" leaving 0 mid-render, after short and long rests, across odd
// blocks and blocks above the prepared size: the same bits as the framework's
// parts, since the shaped path never stops.
TEST (TapeSaturation, DirtLeavingZeroMidRenderIsExact)
{
    struct Case
    {
        double rate;
        std::vector<int> blocks;
        int preparedBlock;
        double upSeconds, restSeconds; // "Dirt" up, then at 0 for restSeconds, then up again
    };

    const Case cases[] = {
        { 44100.0, { 512 }, 512, 0.0, 0.02 },         // at 0 from the preparation
        { 48000.0, { 64, 31, 512 }, 512, 0.1, 0.02 }, // a short rest, odd blocks
        { 44100.0, { 512 }, 512, 0.0, 0.5 },          // a long rest from the start
        { 96000.0, { 1000 }, 256, 0.1, 0.3 },         // blocks above the prepared size
        { 192000.0, { 1024, 7 }, 1024, 0.05, 0.2 },
        { 48000.0, { 1, 2, 3, 64, 2 }, 64, 0.01, 0.01 }, // blocks shorter than the shaped path's delay
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (juce::String (test.rate) + " Hz, rest " + juce::String (test.restSeconds) + " s");
        // The reference is built for the largest block, even where that exceeds the section's
        // prepared size.
        const auto block = *std::max_element (test.blocks.begin(), test.blocks.end());
        // For example, at 48 kHz with 0.1 s up and a 0.02 s rest, up is 4800, wake is 5760 and the
        // length is 15360.
        const auto up = (int) (test.upSeconds * test.rate), wake = up + (int) (test.restSeconds * test.rate);
        const auto length = wake + (int) (0.2 * test.rate);
        // Dirt is 0.7 until up, 0 until wake, then 0.4. With upSeconds 0 it starts at 0.
        const auto dirtAt = [&] (int position) { return position < up ? 0.7f : (position < wake ? 0.0f : 0.4f); };

        TapeSaturation saturation;
        saturation.setDirt (dirtAt (0));
        prepare (saturation, test.rate, test.preparedBlock);
        ExactSaturation reference (test.rate, block, dirtAt (0));

        auto output = kvtest::whiteNoise (length, 0.9f, 5);
        auto expected = output;

        int position = 0;
        bool allocationFree = true;
        kvtest::processInBlocks (output, test.blocks, [&] (juce::AudioBuffer<float>& b) {
            // Dirt changes only at block starts, and both sides see it at the same positions.
            saturation.setDirt (dirtAt (position));
            // The guard covers only process, so the test's own bookkeeping can't trip it.
            const kvtest::AllocationGuard guard;
            saturation.process (b);
            allocationFree = allocationFree && guard.clean();
            position += b.getNumSamples();
        });
        EXPECT_TRUE (allocationFree);
        EXPECT_TRUE (kvtest::allFiniteAndNormal (output));
        position = 0;
        kvtest::processInBlocks (expected, test.blocks, [&] (juce::AudioBuffer<float>& b) {
            reference.setDirt (dirtAt (position));
            reference.process (b);
            position += b.getNumSamples();
        });

        EXPECT_EQ (largestDifference (output, expected), 0.0f);
    }
}

// A 100-step ramp taken at twice the host rate: 49 host samples make 98 steps, giving 0.98, and
// one more sample reaches exactly 1.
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
