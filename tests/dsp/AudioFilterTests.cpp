#include "dsp/AudioFilter.h"
#include "dsp/MZTiStage.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using AudioFilter::BiquadParam;
using AudioFilter::FilterType;
using AudioFilter::ParametricCreator;

namespace
{
    constexpr double pi = 3.141592653589793238;

    struct Design
    {
        double frequency, gainDb, sampleRate;
        FilterType shape;
    };

    BiquadParam design (const Design& d)
    {
        BiquadParam p { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, false };
        ParametricCreator::createMZTiStage (p, d.frequency, d.gainDb, d.sampleRate, d.shape);
        return p;
    }

    // Magnitude in dB of the designed section followed by its FIR.
    double designedDb (const BiquadParam& p, double frequency, double sampleRate)
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        const auto z2 = z1 * z1;
        auto h = (p.b0 + p.b1 * z1 + p.b2 * z2) / (1.0 + p.a1 * z1 + p.a2 * z2);

        if (p.hasFir)
            h *= p.fir0 + p.fir1 * z1 + p.fir2 * z2;

        return 20.0 * std::log10 (std::abs (h));
    }

    // The analog shelf the design stands for (cookbook shelves, Q 0.71).
    double prototypeDb (const Design& d, double frequency)
    {
        const auto A = std::pow (10.0, d.gainDb / 40.0);
        const auto q = 0.71;
        const std::complex<double> s (0.0, frequency / d.frequency);
        const auto lowShelf = A * (s * s + std::sqrt (A) / q * s + A) / (A * s * s + std::sqrt (A) / q * s + 1.0);
        const auto h = d.shape == FilterType::LowShelf ? lowShelf
                                                       : A * (A * s * s + std::sqrt (A) / q * s + 1.0) / (s * s + std::sqrt (A) / q * s + A);
        return 20.0 * std::log10 (std::abs (h));
    }

    // Direct-form I in double: the reference the state-variable stage must match.
    std::vector<double> directForm (const BiquadParam& p, const std::vector<float>& input)
    {
        std::vector<double> out (input.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, f1 = 0, f2 = 0;

        for (size_t i = 0; i < input.size(); ++i)
        {
            const double x = input[i];
            const auto y = p.b0 * x + p.b1 * x1 + p.b2 * x2 - p.a1 * y1 - p.a2 * y2;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            out[i] = p.hasFir ? p.fir0 * y + p.fir1 * f1 + p.fir2 * f2 : y;
            f2 = f1; f1 = y;
        }

        return out;
    }

    const std::vector<Design> designs {
        { 250.0, -6.0, 44100.0, FilterType::LowShelf },
        { 250.0, 6.0, 44100.0, FilterType::LowShelf },
        { 1200.0, 6.0, 44100.0, FilterType::HighShelf },
        { 1200.0, -6.0, 48000.0, FilterType::HighShelf },
        { 250.0, 2.5, 22050.0, FilterType::LowShelf },
        { 1200.0, -3.7, 192000.0, FilterType::HighShelf },
    };
}

TEST (AudioFilter, ZeroGainDesignsAPassThrough)
{
    for (auto shape : { FilterType::LowShelf, FilterType::HighShelf })
        for (double rate : kvtest::hostSampleRates)
        {
            const auto p = design ({ shape == FilterType::LowShelf ? 250.0 : 1200.0, 0.0, rate, shape });

            EXPECT_EQ (p.b0, 1.0);
            EXPECT_EQ (p.b1, p.a1);
            EXPECT_EQ (p.b2, p.a2);
            EXPECT_TRUE (p.hasFir);
            EXPECT_DOUBLE_EQ (p.fir0, 1.0);
            EXPECT_NEAR (p.fir1, 0.0, 1e-12);
            EXPECT_NEAR (p.fir2, 0.0, 1e-12);
        }
}

TEST (AudioFilter, CorrectionTapsOfTheBiasShelves)
{
    const auto low = design ({ 250.0, -6.0, 44100.0, FilterType::LowShelf });
    EXPECT_NEAR (low.fir0, 0.99133, 5e-6);
    EXPECT_NEAR (low.fir1, 0.0, 1e-5);
    EXPECT_NEAR (low.fir2, 0.0, 1e-5);

    const auto high = design ({ 1200.0, 6.0, 44100.0, FilterType::HighShelf });
    EXPECT_NEAR (high.fir0, 1.91357, 5e-6);
    EXPECT_NEAR (high.fir1, 0.0, 1e-4);
    EXPECT_NEAR (high.fir2, 0.0, 1e-4);
}

TEST (AudioFilter, CascadeFollowsTheAnalogShelf)
{
    for (const auto& d : designs)
    {
        const auto p = design (d);

        for (double f = 20.0; f < 0.45 * d.sampleRate; f *= 1.25)
            EXPECT_NEAR (designedDb (p, f, d.sampleRate), prototypeDb (d, f), 0.01)
                << d.frequency << " Hz " << d.gainDb << " dB at " << d.sampleRate << ", probe " << f;
    }

    // The bias extremes: full shelf gain far out, half of it at the corner.
    EXPECT_NEAR (designedDb (design ({ 250.0, -6.0, 44100.0, FilterType::LowShelf }), 250.0, 44100.0), -3.0, 0.1);
    EXPECT_NEAR (designedDb (design ({ 250.0, -6.0, 44100.0, FilterType::LowShelf }), 20.0, 44100.0), -6.0, 0.1);
    EXPECT_NEAR (designedDb (design ({ 1200.0, 6.0, 44100.0, FilterType::HighShelf }), 1200.0, 44100.0), 3.0, 0.1);
    EXPECT_NEAR (designedDb (design ({ 1200.0, 6.0, 44100.0, FilterType::HighShelf }), 15000.0, 44100.0), 6.0, 0.1);
}

TEST (AudioFilter, ShapesOtherThanTheShelvesLeaveTheResultAlone)
{
    const auto p = design ({ 1000.0, 6.0, 44100.0, FilterType::Peak });
    EXPECT_EQ (p.b0, 1.0);
    EXPECT_EQ (p.a1, 0.0);
    EXPECT_FALSE (p.hasFir);
}

TEST (MZTiStage, ReproducesTheDesignedBiquad)
{
    const auto noise = kvtest::whiteNoise (4096, 0.5f, 7, 1);
    const std::vector<float> input (noise.getReadPointer (0), noise.getReadPointer (0) + noise.getNumSamples());

    // The shelves' correction taps are nearly a pure gain, so a section with
    // strong taps of its own checks the FIR's history too.
    std::vector<BiquadParam> params { { 1.0, -1.2, 0.5, -1.6, 0.7, 0.5, 0.3, 0.2, true } };
    for (const auto& d : designs)
        params.push_back (design (d));

    for (const auto& p : params)
    {
        const auto reference = directForm (p, input);

        MZTiStage stage;
        stage.setFromBiquad (p);

        for (int channel = 0; channel < 2; ++channel)
        {
            std::vector<float> output (input.size());
            stage.process (input.data(), output.data(), (int) input.size(), channel);

            double worst = 0.0;
            for (size_t i = 0; i < input.size(); ++i)
                worst = std::max (worst, std::abs (output[i] - reference[i]));

            EXPECT_LT (worst, 2e-5) << "b1 " << p.b1 << ", a1 " << p.a1 << ", fir1 " << p.fir1;
        }
    }
}

TEST (MZTiStage, PassesUnchangedWhenFlatOrNew)
{
    const auto noise = kvtest::whiteNoise (2048, 1.0f, 3, 1);
    const auto* x = noise.getReadPointer (0);
    std::vector<float> output (2048);

    MZTiStage fresh;
    fresh.process (x, output.data(), 2048, 0);
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (output[(size_t) i], x[i], 1e-6f);

    for (auto shape : { FilterType::LowShelf, FilterType::HighShelf })
    {
        MZTiStage flat;
        flat.setFromBiquad (design ({ shape == FilterType::LowShelf ? 250.0 : 1200.0, 0.0, 44100.0, shape }));
        flat.process (x, output.data(), 2048, 1);

        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (output[(size_t) i], x[i], 1e-5f) << "sample " << i;
    }
}

TEST (MZTiStage, RedesignKeepsStatesAndResetClearsThem)
{
    const auto p = design ({ 1200.0, 6.0, 44100.0, FilterType::HighShelf });
    const auto noise = kvtest::whiteNoise (1000, 0.5f, 5, 1);
    const auto* x = noise.getReadPointer (0);

    MZTiStage whole, chunked;
    whole.setFromBiquad (p);
    std::vector<float> a (1000), b (1000);
    whole.process (x, a.data(), 1000, 0);

    // In place, chunks of 32 and a redesign before each: the same stream.
    std::copy (x, x + 1000, b.begin());
    for (int start = 0; start < 1000; start += 32)
    {
        chunked.setFromBiquad (p);
        chunked.process (b.data() + start, b.data() + start, std::min (32, 1000 - start), 0);
    }

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (a[(size_t) i], b[(size_t) i]) << "sample " << i;

    // Channel 1 was never used and channel 0 is cleared by reset: both start like a fresh run.
    chunked.process (x, b.data(), 1000, 1);
    EXPECT_EQ (a, b);
    chunked.reset();
    chunked.process (x, b.data(), 1000, 0);
    EXPECT_EQ (a, b);
}

TEST (MZTiStage, StereoCallMatchesOneCallPerChannel)
{
    const auto p = design ({ 250.0, 4.5, 48000.0, FilterType::LowShelf });
    const auto noise = kvtest::whiteNoise (300, 0.8f, 21);

    MZTiStage perChannel, stereo;
    perChannel.setFromBiquad (p);
    stereo.setFromBiquad (p);

    auto expected = noise;
    auto actual = noise;

    // In place, in uneven pieces, so states and FIR histories carry over.
    for (int start = 0, size = 1; start < 300; start += size, size += 13)
    {
        const auto n = std::min (size, 300 - start);

        for (int c = 0; c < 2; ++c)
            perChannel.process (expected.getReadPointer (c, start), expected.getWritePointer (c, start), n, c);

        const float* inputs[] { actual.getReadPointer (0, start), actual.getReadPointer (1, start) };
        float* outputs[] { actual.getWritePointer (0, start), actual.getWritePointer (1, start) };
        stereo.process (inputs, outputs, n);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
}

TEST (MZTiStage, DesignAndProcessingAreFiniteAndAllocationFree)
{
    const auto noise = kvtest::whiteNoise (512, 1.0f, 9, 1);
    std::vector<float> output (512);

    for (double rate : kvtest::hostSampleRates)
        for (double gain : { -6.0, -0.01, 0.0, 3.0, 6.0 })
        {
            MZTiStage low, high;
            kvtest::AllocationGuard guard;

            low.setFromBiquad (design ({ 250.0, gain, rate, FilterType::LowShelf }));
            high.setFromBiquad (design ({ 1200.0, -gain, rate, FilterType::HighShelf }));
            low.process (noise.getReadPointer (0), output.data(), 512, 0);
            high.process (output.data(), output.data(), 512, 0);

            EXPECT_TRUE (guard.clean());

            for (float v : output)
                ASSERT_TRUE (std::isfinite (v)) << rate << " Hz, " << gain << " dB";
        }
}
