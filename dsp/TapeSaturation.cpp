#include "TapeSaturation.h"

namespace
{
    using namespace TapeFilters;

    constexpr int dirtSteps = 100;        // counted at the oversampled rate
    constexpr float dirtMixAtFull = 0.5f; // "Dirt" 1 mixes half dry, half saturated

    constexpr float bandPassHz = 639.0f; // pre-emphasis before the curve
    constexpr float bandPassQ = 1.0f / 6.17f;
    constexpr float lowPassHz = 22000.0f; // removes what the curve made above the band
    constexpr int lowPassOrder = 8;
    constexpr float lowShelfHz = 390.0f; // +6.69 dB
    constexpr float lowShelfQ = 0.5f;
    constexpr float lowShelfGain = 2.16f;
    constexpr float highShelfHz = 3590.0f; // -4.01 dB
    constexpr float highShelfQ = 0.71f;
    constexpr float highShelfGain = 0.63f;

    constexpr float shaperDrive = 7.0f;     // x7 stage ...
    constexpr float shaperClip = 0.25f;     // ... clipped at +-0.25
    constexpr float shaperDeadZone = 0.16f; // plus what exceeds +-0.16, at unit slope
}

template <typename Value>
Value TapeSaturation::shaper (Value x) noexcept
{
    const Value zero {}, lower = zero - shaperClip, upper = zero + shaperClip;
    auto clipped = shaperDrive * x;
    clipped = clipped < lower ? lower : (upper < clipped ? upper : clipped);
    const auto excess = (x < zero ? -x : x) - shaperDeadZone;
    return excess > zero ? clipped + (x < zero ? -excess : excess) : clipped;
}

template float TapeSaturation::shaper (float) noexcept;

void TapeSaturation::prepare (const juce::dsp::ProcessSpec& spec)
{
    oversampler.reset();
    const auto overRate = 2.0 * spec.sampleRate;

    design (bandPass, Coefficients::makeBandPass (overRate, bandPassHz, bandPassQ));

    const auto butterworth = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (
        belowNyquist (lowPassHz, overRate), overRate, lowPassOrder);
    jassert (butterworth.size() == (int) lowPass22k.size());

    for (size_t i = 0; i < lowPass22k.size(); ++i)
        design (lowPass22k[i], butterworth[(int) i]);

    design (lowShelf, Coefficients::makeLowShelf (overRate, lowShelfHz, lowShelfQ, lowShelfGain));
    design (highShelf, Coefficients::makeHighShelf (overRate, highShelfHz, highShelfQ, highShelfGain));

    dirt.reset (dirtSteps);
}

void TapeSaturation::process (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    auto os = oversampler;

    auto bp = loadPair (bandPass);
    auto lp0 = loadPair (lowPass22k[0]), lp1 = loadPair (lowPass22k[1]);
    auto lp2 = loadPair (lowPass22k[2]), lp3 = loadPair (lowPass22k[3]);
    auto ls = loadPair (lowShelf), hs = loadPair (highShelf);

    // Band-pass, curve, 22 kHz low-pass and shelves, then the "Dirt" mix
    // with the dry sample, on each oversampled sample as it comes up.
    const auto shape = [&] (Pair dry) {
        const auto m = dirtMixAtFull * dirt.getNextValue();
        auto y = shaper (run (bp, dry));
        y = run (lp3, run (lp2, run (lp1, run (lp0, y))));
        y = run (hs, run (ls, y));
        return dry + (y - dry) * m;
    };

    for (int i = 0; i < n; ++i)
    {
        Pair first, second;
        os.up (Pair { channels[0][i], channels[1][i] }, first, second);
        first = shape (first);
        second = shape (second);
        const auto y = os.down (first, second);
        channels[0][i] = y[0];
        channels[1][i] = y[1];
    }

    storePair (bandPass, bp);
    storePair (lowPass22k[0], lp0);
    storePair (lowPass22k[1], lp1);
    storePair (lowPass22k[2], lp2);
    storePair (lowPass22k[3], lp3);
    storePair (lowShelf, ls);
    storePair (highShelf, hs);

    os.snapToZero();
    oversampler = os;
}

void TapeSaturation::processResting (juce::AudioBuffer<float>& mono) const
{
    auto roundTrip = oversampler;
    roundTrip.reset();
    auto* samples = mono.getWritePointer (0);

    for (int i = 0; i < mono.getNumSamples(); ++i)
    {
        Pair first, second;
        roundTrip.up (Pair { samples[i], samples[i] }, first, second);
        samples[i] = roundTrip.down (first, second)[0];
    }
}
