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
        // z1 is e^(-jω) with ω = 2πf/fs, the unit-circle value of z^-1; for example f = fs/4 gives
        // z1 = -j and z2 = -1.
        const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        const auto z2 = z1 * z1;
        // The denominator assumes a0 is already normalised to 1.
        auto h = (p.b0 + p.b1 * z1 + p.b2 * z2) / (1.0 + p.a1 * z1 + p.a2 * z2);

        // The FIR follows the section in series, so its response multiplies the section's
        // response.
        if (p.hasFir)
            h *= p.fir0 + p.fir1 * z1 + p.fir2 * z2;

        return 20.0 * std::log10 (std::abs (h));
    }

    // The analog shelf the design stands for (cookbook shelves, Q 0.71).
    double prototypeDb (const Design& d, double frequency)
    {
        // A is 10^(gain/40), so A² is the full shelf gain; -6 dB gives A ≈ 0.708.
        const auto A = std::pow (10.0, d.gainDb / 40.0);
        const auto q = 0.71;
        // s is normalised so that s = j at the corner. There the low shelf's numerator and
        // denominator have equal magnitude, so |H| = A, which is half the gain in dB, as the
        // checks at the end of CascadeFollowsTheAnalogShelf expect.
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
        // x and y hold the section's input and output history; f1 and f2 hold the section's past
        // outputs for the FIR.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, f1 = 0, f2 = 0;

        for (size_t i = 0; i < input.size(); ++i)
        {
            const double x = input[i];
            const auto y = p.b0 * x + p.b1 * x1 + p.b2 * x2 - p.a1 * y1 - p.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            // The FIR taps the section's current output y and its two previous outputs, so it runs
            // after the biquad rather than beside it.
            out[i] = p.hasFir ? p.fir0 * y + p.fir1 * f1 + p.fir2 * f2 : y;
            f2 = f1;
            f1 = y;
        }

        return out;
    }

    // The stage over samples [start, start + count) of both channels, in place
    // or from `input` into `output`.
    void process (MZTiStage& stage, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                  int start, int count)
    {
        // Only channels 0 and 1 are passed, each pointer already offset to start.
        const float* in[] { input.getReadPointer (0, start), input.getReadPointer (1, start) };
        float* out[] { output.getWritePointer (0, start), output.getWritePointer (1, start) };
        stage.process (in, out, count);
    }

    void processInPlace (MZTiStage& stage, juce::AudioBuffer<float>& buffer, int start, int count)
    {
        // Passing one buffer as both input and output exercises the stage's in-place path.
        process (stage, buffer, buffer, start, count);
    }

    // Both shapes, boost and cut, fractional gains, and rates from 22050 to 192000 Hz.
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
            // 250 Hz for the low shelf and 1200 Hz for the high shelf, the same corners as in
            // designs.
            const auto p = design ({ shape == FilterType::LowShelf ? 250.0 : 1200.0, 0.0, rate, shape });

            EXPECT_EQ (p.b0, 1.0);
            // At 0 dB the numerator equals the denominator, so the section cancels and only a
            // unity FIR is left.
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
    // At these settings the taps shrink to a single gain: just under 1 for the low cut and about
    // 1.91 for the high boost.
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

        // Probes are spaced geometrically by a factor of 1.25 from 20 Hz up to 0.45 fs, which is
        // below 19845 Hz at 44.1 kHz.
        for (double f = 20.0; f < 0.45 * d.sampleRate; f *= 1.25)
            EXPECT_NEAR (designedDb (p, f, d.sampleRate), prototypeDb (d, f), 0.01)
                << d.frequency << " Hz " << d.gainDb << " dB at " << d.sampleRate << ", probe " << f;
    }

    // The bias extremes: full shelf gain far out, half of it at the corner.
    EXPECT_NEAR (designedDb (design ({ 250.0, -6.0, 44100.0, FilterType::LowShelf }), 250.0, 44100.0), -3.0, 0.1);
    // Far below the low shelf's corner, the full -6 dB applies.
    EXPECT_NEAR (designedDb (design ({ 250.0, -6.0, 44100.0, FilterType::LowShelf }), 20.0, 44100.0), -6.0, 0.1);
    EXPECT_NEAR (designedDb (design ({ 1200.0, 6.0, 44100.0, FilterType::HighShelf }), 1200.0, 44100.0), 3.0, 0.1);
    EXPECT_NEAR (designedDb (design ({ 1200.0, 6.0, 44100.0, FilterType::HighShelf }), 15000.0, 44100.0), 6.0, 0.1);
}

TEST (MZTiStage, ReproducesTheDesignedBiquadOnEachChannel)
{
    const auto noise = kvtest::whiteNoise (4096, 0.5f, 7);

    // The shelves' correction taps are nearly a pure gain, so a section with
    // strong taps of its own checks the FIR's history too.
    std::vector<BiquadParam> params { { 1.0, -1.2, 0.5, -1.6, 0.7, 0.5, 0.3, 0.2, true } };
    for (const auto& d : designs)
        params.push_back (design (d));

    for (const auto& p : params)
    {
        MZTiStage stage;
        stage.setFromBiquad (p);

        // In place, in uneven pieces, so states and FIR histories carry over.
        auto output = noise;
        // Piece sizes are 1, 14, 27, 40 and so on, starting at 0, 1, 15 and 42; min clips the last
        // piece to the samples that are left.
        for (int start = 0, size = 1; start < output.getNumSamples(); start += size, size += 13)
            processInPlace (stage, output, start, std::min (size, output.getNumSamples() - start));

        for (int channel = 0; channel < 2; ++channel)
        {
            const std::vector<float> input (noise.getReadPointer (channel), noise.getReadPointer (channel) + noise.getNumSamples());
            const auto reference = directForm (p, input);

            // This is the largest absolute difference between the float stage and the double
            // reference across the whole channel.
            double worst = 0.0;
            for (size_t i = 0; i < input.size(); ++i)
                worst = std::max (worst, std::abs (output.getSample (channel, (int) i) - reference[i]));

            EXPECT_LT (worst, 2e-5) << "channel " << channel << ", b1 " << p.b1 << ", a1 " << p.a1 << ", fir1 " << p.fir1;
        }
    }
}

TEST (MZTiStage, PassesUnchangedWhenFlatOrNew)
{
    const auto noise = kvtest::whiteNoise (2048, 1.0f, 3);
    juce::AudioBuffer<float> output (2, 2048);

    MZTiStage fresh;
    // This stage never had setFromBiquad called on it.
    process (fresh, noise, output, 0, 2048);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (output.getSample (c, i), noise.getSample (c, i), 1e-6f);

    for (auto shape : { FilterType::LowShelf, FilterType::HighShelf })
    {
        MZTiStage flat;
        // A zero-gain design gets a looser bound than the unset stage, because its coefficients
        // are computed rather than exact.
        flat.setFromBiquad (design ({ shape == FilterType::LowShelf ? 250.0 : 1200.0, 0.0, 44100.0, shape }));
        process (flat, noise, output, 0, 2048);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2048; ++i)
                ASSERT_NEAR (output.getSample (c, i), noise.getSample (c, i), 1e-5f) << "channel " << c << ", sample " << i;
    }
}

TEST (MZTiStage, RedesignKeepsStatesAndResetClearsThem)
{
    const auto p = design ({ 1200.0, 6.0, 44100.0, FilterType::HighShelf });
    const auto noise = kvtest::whiteNoise (1000, 0.5f, 5);

    MZTiStage whole, chunked;
    whole.setFromBiquad (p);
    juce::AudioBuffer<float> a (2, 1000);
    process (whole, noise, a, 0, 1000);

    // In place, chunks of 32 and a redesign before each: the same stream.
    auto b = noise;
    for (int start = 0; start < 1000; start += 32)
    {
        // Setting the same parameters before each chunk must leave the filter states untouched.
        // ASSERT_EQ then requires bit-for-bit agreement with the single run.
        chunked.setFromBiquad (p);
        processInPlace (chunked, b, start, std::min (32, 1000 - start));
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << ", sample " << i;

    // Reset: both channels start like a fresh run.
    chunked.reset();
    // After reset, the same input must reproduce the first run exactly.
    process (chunked, noise, b, 0, 1000);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "after reset, channel " << c << ", sample " << i;
}

TEST (MZTiStage, DesignAndProcessingAreFiniteAndAllocationFree)
{
    const auto noise = kvtest::whiteNoise (512, 1.0f, 9);
    juce::AudioBuffer<float> output (2, 512);

    for (double rate : kvtest::hostSampleRates)
        for (double gain : { -6.0, -0.01, 0.0, 3.0, 6.0 })
        {
            MZTiStage low, high;
            // The guard is created before the designs are made, so design, setFromBiquad and
            // processing all fall inside it.
            kvtest::AllocationGuard guard;

            low.setFromBiquad (design ({ 250.0, gain, rate, FilterType::LowShelf }));
            high.setFromBiquad (design ({ 1200.0, -gain, rate, FilterType::HighShelf }));
            process (low, noise, output, 0, 512);
            // The high shelf runs in place on the low shelf's output, so the two shelves form a
            // cascade.
            processInPlace (high, output, 0, 512);

            EXPECT_TRUE (guard.clean());
            EXPECT_TRUE (kvtest::allFiniteAndNormal (output)) << rate << " Hz, " << gain << " dB";
        }
}
