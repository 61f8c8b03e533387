#include "KVCassette.h"

#include "AudioFilter.h"

#include <limits>

namespace
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    constexpr int numChannels = 2;

    constexpr int ageSteps = 100;
    constexpr int biasSteps = 1000;
    constexpr int dirtSteps = 100;       // counted at the oversampled rate
    constexpr int frequencyResponseSteps = 100;
    constexpr int envelopeSteps = 128;   // counted in low-pass updates

    constexpr float lookAheadSeconds = 0.003f;
    constexpr float envelopeDelaySeconds = 0.01f;
    constexpr float followerTimeMs = 100.0f;

    constexpr int lowPassUpdateInterval = 8;
    constexpr int ageUpdateInterval = 16;
    constexpr int biasChunkSize = 32;

    // Corner frequencies near 22 kHz pass half the sample rate at host rates of
    // 44 kHz and below (the presence and age peaks near 4 to 6 kHz below 13 kHz);
    // they are held just under it so every filter stays valid.
    constexpr float highestCornerProportion = 0.499f;

    float belowNyquist (float frequency, double rate)
    {
        return juce::jmin (frequency, (float) (highestCornerProportion * rate));
    }

    // Takes a framework design (normalised b0 b1 b2 a1 a2) for both channels
    // and clears their states.
    void design (std::array<Biquad, 2>& section, const Coefficients::Ptr& coefficients)
    {
        jassert (coefficients->getFilterOrder() == 2);
        const auto* c = coefficients->getRawCoefficients();

        for (auto& f : section)
            f = { c[0], c[1], c[2], c[3], c[4], 0.0f, 0.0f };
    }

    // The framework's IIR filter step, term for term.
    inline float runSection (Biquad& f, float x) noexcept
    {
        const auto y = (x * f.b0) + f.z1;
        f.z1 = (x * f.b1) - (y * f.a1) + f.z2;
        f.z2 = (x * f.b2) - (y * f.a2);
        return y;
    }

    // As the framework's filters do after each block.
    void snapToZero (std::array<Biquad, 2>& section) noexcept
    {
        for (auto& f : section)
        {
            juce::dsp::util::snapToZero (f.z1);
            juce::dsp::util::snapToZero (f.z2);
        }
    }

    // The two channels of a section side by side in one vector, so that both
    // run with single instructions; each lane does exactly the scalar arithmetic.
    using Pair = float __attribute__ ((vector_size (8)));

    struct PairSection
    {
        Pair b0, b1, b2, a1, a2, z1, z2;
    };

    PairSection loadPair (const std::array<Biquad, 2>& s) noexcept
    {
        return { Pair { s[0].b0, s[1].b0 }, Pair { s[0].b1, s[1].b1 }, Pair { s[0].b2, s[1].b2 },
                 Pair { s[0].a1, s[1].a1 }, Pair { s[0].a2, s[1].a2 },
                 Pair { s[0].z1, s[1].z1 }, Pair { s[0].z2, s[1].z2 } };
    }

    void storeStates (std::array<Biquad, 2>& s, const PairSection& p) noexcept
    {
        for (size_t c = 0; c < 2; ++c)
        {
            s[c].z1 = p.z1[c];
            s[c].z2 = p.z2[c];
        }
    }

    void storePair (std::array<Biquad, 2>& s, const PairSection& p) noexcept
    {
        storeStates (s, p);
        snapToZero (s);
    }

    inline Pair runPair (PairSection& f, Pair x) noexcept
    {
        const auto y = (x * f.b0) + f.z1;
        f.z1 = (x * f.b1) - (y * f.a1) + f.z2;
        f.z2 = (x * f.b2) - (y * f.a2);
        return y;
    }

    std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int channels, int maximumBlockSize)
    {
        auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) channels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampler->initProcessing ((size_t) maximumBlockSize);
        return oversampler;
    }

    juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
    {
        juce::NormalisableRange<float> range (start, end, 0.0f);
        range.setSkewForCentre (centre);
        return range;
    }

    inline Pair runCookbookPeak (PairSection& f, Pair x) noexcept
    {
        const Pair zero { 0.0f, 0.0f }, lower { -1.0e-8f, -1.0e-8f }, upper { 1.0e-8f, 1.0e-8f };
        auto y = f.b0 * x + f.z1;

        // Also catches NaN: a tiny or invalid output restarts the filter from zero.
        y = ((y < lower) | (y > upper)) ? y : zero;

        f.z1 = f.b1 * x - f.a1 * y + f.z2;
        f.z2 = f.b2 * x - f.a2 * y;
        return y;
    }

    // KVCassette::shaper on both lanes.
    inline Pair shaperPair (Pair x) noexcept
    {
        const Pair zero { 0.0f, 0.0f }, lower { -0.25f, -0.25f }, upper { 0.25f, 0.25f };
        auto clipped = 7.0f * x;
        clipped = clipped < lower ? lower : (upper < clipped ? upper : clipped);
        const auto excess = (x < zero ? -x : x) - 0.16f;
        return excess > zero ? clipped + (x < zero ? -excess : excess) : clipped;
    }
}

KVCassette::KVCassette() = default;

float KVCassette::shaper (float x)
{
    // A x7 stage clipped at +-0.25 plus a dead zone that passes what exceeds +-0.16.
    const auto clipped = juce::jlimit (-0.25f, 0.25f, 7.0f * x);
    const auto excess = std::abs (x) - 0.16f;
    return excess > 0.0f ? clipped + std::copysign (excess, x) : clipped;
}

//==============================================================================
void KVCassette::setAge (float value)
{
    ageInput.store (value);
}

void KVCassette::setBias (float value)
{
    biasInput.store (value);
}

void KVCassette::setDirt (float value)
{
    dirtInput.store (value);
}

void KVCassette::setFrequencyResponse (float value)
{
    const juce::NormalisableRange<float> squareLaw (0.0f, 1.0f, 0.0f, 0.5f);
    frequencyResponseInput.store (squareLaw.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value)));
}

int KVCassette::getLatencyInSamples() const
{
    const auto lookAheadSamples = (int) ((double) lookAheadSeconds * (double) sampleRate);
    return juce::roundToInt (restingPathDelay) + lookAheadSamples;
}

double KVCassette::findRestingPathDelay() const
{
    // A broadband signal lines up where the path's impulse response peaks:
    // later than the oversampler's own figure (its delay at 0 Hz), and later
    // still at high rates, where the 22 kHz low-passes act inside the band.
    // The impulse goes through the linear steps as they rest at the default
    // settings: the 2x round trip, head bump and presence, the low-pass with
    // no level, and the "Age" filters at 0. The "Age" peak, compressor and
    // width do nothing at 0, and the "Bias" tilt is flat at its centre.
    constexpr int length = 256;
    juce::AudioBuffer<float> response (1, length);
    response.clear();
    response.setSample (0, 0, 1.0f);

    auto roundTrip = makeOversampler (1, length);
    juce::dsp::AudioBlock<float> block (response);
    roundTrip->processSamplesUp (block);
    roundTrip->processSamplesDown (block);

    std::array<Biquad, 5> sections { headBumpHighPass[0], headBumpPeakLow[0], headBumpPeakHigh[0],
                                     presencePeak[0], ageShelf[0] };

    auto levelLowPass = dynamicLowPass;
    levelLowPass.setCutoffFrequency (belowNyquist (cutoffRange.convertFrom0to1 (1.0f), sampleRate));
    levelLowPass.setResonance (resonanceRange.convertFrom0to1 (1.0f));
    auto bassCut = ageHighPass;
    bassCut.setCutoffFrequency (ageHighPassRange.convertFrom0to1 (0.0f));
    auto trebleCut = ageLowPass;
    trebleCut.setCutoffFrequency (belowNyquist (ageLowPassRange.convertFrom0to1 (1.0f), sampleRate));

    for (auto* filter : { &levelLowPass, &bassCut, &trebleCut })
        filter->reset();

    auto* h = response.getWritePointer (0);
    int peak = 0;

    for (int i = 0; i < length; ++i)
    {
        auto y = h[i];

        for (auto& section : sections)
            y = runSection (section, y);

        h[i] = trebleCut.processSample (0, bassCut.processSample (0, levelLowPass.processSample (0, y)));

        if (h[i] > h[peak])
            peak = i;
    }

    if (peak == 0 || peak == length - 1)
        return peak;

    // The parabola through the peak and its neighbours.
    const auto before = (double) h[peak - 1], at = (double) h[peak], after = (double) h[peak + 1];
    const auto offset = 0.5 * (before - after) / (before - 2.0 * at + after);
    return std::isfinite (offset) ? peak + offset : peak;
}

//==============================================================================
void KVCassette::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    sampleRate = (float) newSampleRate;

    oversampling = makeOversampler (numChannels, maximumBlockSize);

    const auto factor = oversampling->getOversamplingFactor();
    const juce::dsp::ProcessSpec hostSpec { newSampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) numChannels };
    const auto overRate = newSampleRate * (double) factor;

    // Saturation, at the oversampled rate.
    design (bandPass, Coefficients::makeBandPass (overRate, 639.0f, 1.0f / 6.17f));

    const auto butterworth = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (
        belowNyquist (22000.0f, overRate), overRate, 8);
    jassert (butterworth.size() == (int) lowPass22k.size());

    for (size_t i = 0; i < lowPass22k.size(); ++i)
        design (lowPass22k[i], butterworth[(int) i]);

    design (lowShelf, Coefficients::makeLowShelf (overRate, 390.0f, 0.5f, 2.16f));
    design (highShelf, Coefficients::makeHighShelf (overRate, 3590.0f, 0.71f, 0.63f));

    // Level envelopes of the left channel.
    for (auto* follower : { &cutoffFollower, &resonanceFollower })
    {
        follower->setAttackTime (followerTimeMs);
        follower->setReleaseTime (followerTimeMs);
        follower->setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
        follower->prepare (hostSpec);
    }

    design (cutoffSmoothing, Coefficients::makeLowPass (newSampleRate, 100.0f));

    for (auto* delayLine : { &cutoffDelay, &resonanceDelay })
    {
        delayLine->setMaximumDelayInSamples (juce::roundToInt (sampleRate));
        delayLine->setDelay ((float) ((double) envelopeDelaySeconds * newSampleRate));
        delayLine->prepare (hostSpec);
    }

    cutoffEnvelope.reset (envelopeSteps);
    resonanceEnvelope.reset (envelopeSteps);

    // Head bump and presence.
    design (headBumpHighPass, Coefficients::makeHighPass (newSampleRate, 20.2f, 0.89f));
    design (headBumpPeakLow, Coefficients::makePeakFilter (newSampleRate, 50.5f, 1.4f,
                                                           juce::Decibels::decibelsToGain (-3.35f)));
    design (headBumpPeakHigh, Coefficients::makePeakFilter (newSampleRate, 79.1f, 1.34f,
                                                            juce::Decibels::decibelsToGain (2.11f)));
    design (presencePeak, Coefficients::makePeakFilter (newSampleRate, belowNyquist (4170.0f, newSampleRate), 0.36f,
                                                        juce::Decibels::decibelsToGain (1.61f)));

    cutoffRange = skewedRange (50.0f, 22000.0f, 2000.0f);
    resonanceRange = skewedRange (0.1f, 1.15f, 0.35f);

    dynamicLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    dynamicLowPass.prepare (hostSpec);

    // Age.
    ageOscillator.setMode (0);
    ageOscillator.setCentreAndSpread (0.5f, 0.5f);
    ageOscillator.setFrequency (9.77f);
    ageOscillator.prepare (sampleRate, 1);

    agePeakFrequencyRange = skewedRange (5100.0f, 6400.0f, 5790.0f);
    agePeakGainRange = skewedRange (1.0f, std::pow (10.0f, 0.2345f), std::pow (10.0f, 0.1145f));
    ageHighPassRange = skewedRange (10.0f, 33.0f, 18.3f);
    ageLowPassRange = skewedRange (8410.0f, 22000.0f, 13500.0f);

    // The resonances never change, so they are set here rather than at every update.
    ageHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    ageHighPass.setResonance (1.01f);
    ageHighPass.prepare (hostSpec);

    design (ageShelf, Coefficients::makeHighShelf (newSampleRate, 3520.0f, 0.71f, std::pow (10.0f, -0.068f)));

    ageLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    ageLowPass.setResonance (1.15f);
    ageLowPass.prepare (hostSpec);

    // Compressor, mixed in by "Age".
    compressor.setAttack (0.00001f);
    compressor.setRelease (0.1);
    compressor.setRatio (4.0f);
    compressor.setThreshold (-7.94f);
    compressor.setMakeup (1.9f);
    compressor.prepare (hostSpec);

    // "Bias" tilt and the output limiter.
    biasGainRange = juce::NormalisableRange<float> (-6.0f, 6.0f, 0.0f);
    biasLowShelf.reset();
    biasHighShelf.reset();
    limiter.prepare (hostSpec);

    // Settings given so far are in force at once.
    age.setCurrentAndTargetValue (ageInput.load());
    bias.setCurrentAndTargetValue (biasInput.load());
    dirt.setCurrentAndTargetValue (dirtInput.load());
    frequencyResponse.setCurrentAndTargetValue (frequencyResponseInput.load());
    age.reset (ageSteps);
    bias.reset (biasSteps);
    dirt.reset (dirtSteps);
    frequencyResponse.reset (frequencyResponseSteps);

    restingPathDelay = findRestingPathDelay();

    // Content is never carried between sections' uses, so nothing is kept; the
    // blocks only ever shrink within this allocation.
    scratchA.setSize (numChannels, 2 * maximumBlockSize, false, true, true);
    scratchB.setSize (numChannels, 2 * maximumBlockSize, false, true, true);
}

//==============================================================================
void KVCassette::processBlock (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    age.setTargetValue (ageInput.load());
    bias.setTargetValue (biasInput.load());
    dirt.setTargetValue (dirtInput.load());
    frequencyResponse.setTargetValue (frequencyResponseInput.load());

    jassert (buffer.getNumChannels() == numChannels);

    if (oversampling == nullptr || buffer.getNumChannels() < numChannels || buffer.getNumSamples() == 0)
        return;

    processSaturation (buffer);
    processLevelDependentLowPass (buffer);
    processAge (buffer);

    // The compressor's mix is the Age value, left by the age section: per
    // sample while it ramps. A ramp is monotonic within a block, so equal
    // ends mean a steady value.
    const auto* ageValues = scratchA.getReadPointer (0);

    if (ageValues[0] == ageValues[buffer.getNumSamples() - 1])
    {
        compressor.setMix (ageValues[0]);
        compressor.process (buffer);
    }
    else
    {
        compressor.process (buffer, ageValues);
    }

    processBiasTilt (buffer);
    limiter.process (buffer);
}

void KVCassette::processSaturation (juce::AudioBuffer<float>& buffer)
{
    auto hostBlock = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels);
    auto up = oversampling->processSamplesUp (hostBlock);
    const auto numUp = (int) up.getNumSamples();
    float* channels[numChannels] = { up.getChannelPointer (0), up.getChannelPointer (1) };

    auto bp = loadPair (bandPass);
    auto lp0 = loadPair (lowPass22k[0]), lp1 = loadPair (lowPass22k[1]);
    auto lp2 = loadPair (lowPass22k[2]), lp3 = loadPair (lowPass22k[3]);
    auto ls = loadPair (lowShelf), hs = loadPair (highShelf);

    // Band-pass, curve, 22 kHz low-pass and shelves, then the "Dirt" mix with
    // the dry sample, which stays at hand instead of in a copy of the block.
    for (int j = 0; j < numUp; ++j)
    {
        const auto m = 0.5f * dirt.getNextValue();
        const Pair dry { channels[0][j], channels[1][j] };

        auto y = shaperPair (runPair (bp, dry));
        y = runPair (lp3, runPair (lp2, runPair (lp1, runPair (lp0, y))));
        y = runPair (hs, runPair (ls, y));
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

void KVCassette::processLevelDependentLowPass (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    float* channels[numChannels] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    constexpr float quietGain = 0.1f;                             // -20 dB
    constexpr float cutoffGainSpan = 1.0f - quietGain;            // up to 0 dB
    constexpr float resonanceGainSpan = 3.16227766f - quietGain;  // up to +10 dB

    auto bumpHighPass = loadPair (headBumpHighPass), bumpLow = loadPair (headBumpPeakLow);
    auto bumpHigh = loadPair (headBumpPeakHigh), presence = loadPair (presencePeak);

    // Every step is causal and keeps its own state, so envelopes, smoothing,
    // head bump and low-pass run sample by sample in one pass; the envelopes
    // still measure the left channel before the head bump.
    for (int i = 0; i < n; ++i)
    {
        const auto s = frequencyResponse.getNextValue();
        const auto x = channels[0][i];

        cutoffDelay.pushSample (0, 2.0f * cutoffFollower.processSample (0, (quietGain + cutoffGainSpan * s) * x));
        const auto cutoffLevel = runSection (cutoffSmoothing[0], cutoffDelay.popSample (0));

        resonanceDelay.pushSample (0, 2.5f * resonanceFollower.processSample (0, (quietGain + resonanceGainSpan * s) * x));
        const auto resonanceLevel = resonanceDelay.popSample (0);

        if (i % lowPassUpdateInterval == 0)
        {
            // An envelope's ramp can step a rounding error past 1; the ranges
            // clamp that too, but assert first.
            cutoffEnvelope.setTargetValue (juce::jlimit (0.0f, 1.0f, cutoffLevel));
            const auto cutoffPosition = juce::jlimit (0.0f, 1.0f, 1.0f - cutoffEnvelope.getNextValue());
            const auto cutoff = belowNyquist (cutoffRange.convertFrom0to1 (cutoffPosition), sampleRate);

            resonanceEnvelope.setTargetValue (juce::jlimit (0.0f, 1.0f, resonanceLevel));
            const auto resonancePosition = juce::jlimit (0.0f, 1.0f, 1.0f - resonanceEnvelope.getNextValue());
            const auto resonance = resonanceRange.convertFrom0to1 (resonancePosition);

            // Each setter redesigns the filter; an unchanged value needs no redesign.
            if (cutoff != dynamicLowPass.getCutoffFrequency())
                dynamicLowPass.setCutoffFrequency (cutoff);

            if (resonance != dynamicLowPass.getResonance())
                dynamicLowPass.setResonance (resonance);
        }

        const Pair y = runPair (presence, runPair (bumpHigh, runPair (bumpLow, runPair (bumpHighPass,
                                                                                          Pair { channels[0][i], channels[1][i] }))));
        channels[0][i] = dynamicLowPass.processSample (0, y[0]);
        channels[1][i] = dynamicLowPass.processSample (1, y[1]);
    }

    snapToZero (cutoffSmoothing);
    storePair (headBumpHighPass, bumpHighPass);
    storePair (headBumpPeakLow, bumpLow);
    storePair (headBumpPeakHigh, bumpHigh);
    storePair (presencePeak, presence);
}

void KVCassette::processAge (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();

    scratchA.setSize (1, n, false, false, true);
    auto* ageValues = scratchA.getWritePointer (0);

    for (int i = 0; i < n; ++i)
        ageValues[i] = age.getNextValue();

    scratchB.setSize (1, n, false, false, true);
    ageOscillator.processBlock (scratchB);
    const auto* wander = scratchB.getReadPointer (0);

    float* channels[numChannels] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    const auto rate = (double) sampleRate;
    auto shelf = loadPair (ageShelf);
    auto peak = loadPair (agePeakFilters);

    for (int i = 0; i < n; ++i)
    {
        const auto a = ageValues[i];

        if (i % ageUpdateInterval == 0)
        {
            const auto frequency = (double) belowNyquist (agePeakFrequencyRange.convertFrom0to1 (wander[i]), rate);
            const auto gain = (double) agePeakGainRange.convertFrom0to1 (a);

            constexpr double peakQ = 0.22;
            const auto w0 = juce::MathConstants<double>::twoPi * juce::jmax (frequency, 2.0) / rate;
            const auto amplitude = juce::jmax (std::sqrt (gain), 0.0);
            const auto alpha = std::sin (w0) * 0.5 / peakQ;
            const auto norm = 1.0 + alpha / amplitude;
            const auto b1 = (float) (-2.0 * std::cos (w0) / norm);

            for (auto& f : agePeakFilters)
            {
                f.b0 = (float) ((1.0 + alpha * amplitude) / norm);
                f.b1 = b1;
                f.b2 = (float) ((1.0 - alpha * amplitude) / norm);
                f.a1 = b1;
                f.a2 = (float) ((1.0 - alpha / amplitude) / norm);
            }

            const auto& f = agePeakFilters[0];
            peak.b0 = Pair { f.b0, f.b0 };
            peak.b1 = Pair { f.b1, f.b1 };
            peak.b2 = Pair { f.b2, f.b2 };
            peak.a1 = Pair { f.a1, f.a1 };
            peak.a2 = Pair { f.a2, f.a2 };

            // The resonances are fixed since preparation; only the corners move.
            const auto highPassCutoff = ageHighPassRange.convertFrom0to1 (a);
            const auto lowPassCutoff = belowNyquist (ageLowPassRange.convertFrom0to1 (1.0f - a), rate);

            if (highPassCutoff != ageHighPass.getCutoffFrequency())
                ageHighPass.setCutoffFrequency (highPassCutoff);

            if (lowPassCutoff != ageLowPass.getCutoffFrequency())
                ageLowPass.setCutoffFrequency (lowPassCutoff);
        }

        // The fixed shelf comes first; as a time-invariant step it can share the loop.
        const auto y = runCookbookPeak (peak, runPair (shelf, Pair { channels[0][i], channels[1][i] }));

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = ageLowPass.processSample (c, ageHighPass.processSample (c, y[c]));

        const auto width = 0.6f - 0.5f * a;
        const auto amount = juce::jmin (1.0f, 8.0f * a);
        const auto l = channels[0][i];
        const auto r = channels[1][i];
        const auto mid = 0.5f * (l + r);
        const auto side = width * (l - r);
        channels[0][i] = (1.0f - amount) * l + amount * (mid + side);
        channels[1][i] = (1.0f - amount) * r + amount * (mid - side);
    }

    storePair (ageShelf, shelf);
    storeStates (agePeakFilters, peak);
}

void KVCassette::processBiasTilt (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto rate = (double) sampleRate;

    scratchA.setSize (numChannels, n, false, false, true);

    // Designs depend only on the bias value, so an unchanged value reuses the last one.
    auto designedBias = std::numeric_limits<float>::quiet_NaN();

    for (int start = 0; start < n; start += biasChunkSize)
    {
        const auto count = juce::jmin (biasChunkSize, n - start);
        const auto b = bias.getCurrentValue();

        if (b != designedBias)
        {
            AudioFilter::BiquadParam lowShelfDesign;
            AudioFilter::ParametricCreator::createMZTiStage (lowShelfDesign, 250.0, biasGainRange.convertFrom0to1 (1.0f - b),
                                                             rate, AudioFilter::FilterType::LowShelf);
            biasLowShelf.setFromBiquad (lowShelfDesign);

            AudioFilter::BiquadParam highShelfDesign;
            AudioFilter::ParametricCreator::createMZTiStage (highShelfDesign, 1200.0, biasGainRange.convertFrom0to1 (b),
                                                             rate, AudioFilter::FilterType::HighShelf);
            biasHighShelf.setFromBiquad (highShelfDesign);

            designedBias = b;
        }

        const float* blockIn[numChannels] = { buffer.getReadPointer (0, start), buffer.getReadPointer (1, start) };
        float* blockOut[numChannels] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        const float* scratchIn[numChannels] = { scratchA.getReadPointer (0, start), scratchA.getReadPointer (1, start) };
        float* scratchOut[numChannels] = { scratchA.getWritePointer (0, start), scratchA.getWritePointer (1, start) };

        biasLowShelf.process (blockIn, scratchOut, count);
        biasHighShelf.process (scratchIn, blockOut, count);

        bias.skip (count);
    }
}
