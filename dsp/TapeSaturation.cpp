#include "TapeSaturation.h"

namespace
{
    using namespace TapeFilters;

    constexpr int dirtSteps = 100;              // counted at the oversampled rate
    constexpr float dirtMixAtFull = 0.5f;       // "Dirt" 1 mixes half dry, half saturated

    constexpr float bandPassHz = 639.0f;        // pre-emphasis before the curve
    constexpr float bandPassQ = 1.0f / 6.17f;
    constexpr float lowPassHz = 22000.0f;       // removes what the curve made above the band
    constexpr int lowPassOrder = 8;
    constexpr float lowShelfHz = 390.0f;        // +6.69 dB
    constexpr float lowShelfQ = 0.5f;
    constexpr float lowShelfGain = 2.16f;
    constexpr float highShelfHz = 3590.0f;      // -4.01 dB
    constexpr float highShelfQ = 0.71f;
    constexpr float highShelfGain = 0.63f;

    constexpr float shaperDrive = 7.0f;         // x7 stage ...
    constexpr float shaperClip = 0.25f;         // ... clipped at +-0.25
    constexpr float shaperDeadZone = 0.16f;     // plus what exceeds +-0.16, at unit slope

    std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int channels, int maximumBlockSize)
    {
        auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) channels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampler->initProcessing ((size_t) maximumBlockSize);
        return oversampler;
    }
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
    oversampling = makeOversampler (2, (int) spec.maximumBlockSize);
    const auto overRate = spec.sampleRate * (double) oversampling->getOversamplingFactor();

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
    auto hostBlock = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, 2);
    auto up = oversampling->processSamplesUp (hostBlock);
    const auto numUp = (int) up.getNumSamples();
    float* channels[] = { up.getChannelPointer (0), up.getChannelPointer (1) };

    auto bp = loadPair (bandPass);
    auto lp0 = loadPair (lowPass22k[0]), lp1 = loadPair (lowPass22k[1]);
    auto lp2 = loadPair (lowPass22k[2]), lp3 = loadPair (lowPass22k[3]);
    auto ls = loadPair (lowShelf), hs = loadPair (highShelf);

    // Band-pass, curve, 22 kHz low-pass and shelves, then the "Dirt" mix with
    // the dry sample, which stays at hand instead of in a copy of the block.
    for (int j = 0; j < numUp; ++j)
    {
        const auto m = dirtMixAtFull * dirt.getNextValue();
        const Pair dry { channels[0][j], channels[1][j] };

        auto y = shaper (run (bp, dry));
        y = run (lp3, run (lp2, run (lp1, run (lp0, y))));
        y = run (hs, run (ls, y));
        const auto mixed = dry + (y - dry) * m;

        channels[0][j] = mixed[0];
        channels[1][j] = mixed[1];
    }

    storePair (bandPass, bp);
    storePair (lowPass22k[0], lp0);
    storePair (lowPass22k[1], lp1);
    storePair (lowPass22k[2], lp2);
    storePair (lowPass22k[3], lp3);
    storePair (lowShelf, ls);
    storePair (highShelf, hs);

    oversampling->processSamplesDown (hostBlock);
}

void TapeSaturation::processResting (juce::AudioBuffer<float>& mono) const
{
    auto roundTrip = makeOversampler (1, mono.getNumSamples());
    juce::dsp::AudioBlock<float> block (mono);
    roundTrip->processSamplesUp (block);
    roundTrip->processSamplesDown (block);
}
