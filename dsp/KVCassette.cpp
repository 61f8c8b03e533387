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
    // 44 kHz and below; they are held just under it so every filter stays valid.
    constexpr float highestCornerProportion = 0.499f;

    float belowNyquist (float frequency, double rate)
    {
        return juce::jmin (frequency, (float) (highestCornerProportion * rate));
    }

    void design (juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, Coefficients>& filter,
                 const Coefficients::Ptr& coefficients,
                 const juce::dsp::ProcessSpec& spec)
    {
        // Copied into the shared state: filters made by an earlier prepare keep
        // pointing at it.
        *filter.state = *coefficients;
        filter.prepare (spec);
        filter.reset();
    }

    juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
    {
        juce::NormalisableRange<float> range (start, end, 0.0f);
        range.setSkewForCentre (centre);
        return range;
    }

    void processCookbookPeak (Biquad& f, float* samples, int index)
    {
        const auto x = samples[index];
        auto y = f.b0 * x + f.z1;

        // Also catches NaN: a tiny or invalid output restarts the filter from zero.
        if (! (y < -1.0e-8f || y > 1.0e-8f))
            y = 0.0f;

        f.z1 = f.b1 * x - f.a1 * y + f.z2;
        f.z2 = f.b2 * x - f.a2 * y;
        samples[index] = y;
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

    if (oversampling == nullptr)
        return lookAheadSamples;

    return juce::roundToInt (oversampling->getLatencyInSamples()) + lookAheadSamples;
}

//==============================================================================
void KVCassette::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    sampleRate = (float) newSampleRate;

    oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) numChannels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampling->initProcessing ((size_t) maximumBlockSize);

    const auto factor = oversampling->getOversamplingFactor();
    const juce::dsp::ProcessSpec hostSpec { newSampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) numChannels };
    const juce::dsp::ProcessSpec overSpec { newSampleRate * (double) factor,
                                            (juce::uint32) maximumBlockSize * (juce::uint32) factor,
                                            (juce::uint32) numChannels };
    const auto overRate = overSpec.sampleRate;

    // Saturation, at the oversampled rate.
    design (bandPass, Coefficients::makeBandPass (overRate, 639.0f, 1.0f / 6.17f), overSpec);

    lowPass22k.clear();

    for (auto& section : juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (
             belowNyquist (22000.0f, overRate), overRate, 8))
    {
        lowPass22k.emplace_back (section);
        lowPass22k.back().prepare (overSpec);
        lowPass22k.back().reset();
    }

    design (lowShelf, Coefficients::makeLowShelf (overRate, 390.0f, 0.5f, 2.16f), overSpec);
    design (highShelf, Coefficients::makeHighShelf (overRate, 3590.0f, 0.71f, 0.63f), overSpec);

    // Level envelopes of the left channel.
    for (auto* follower : { &cutoffFollower, &resonanceFollower })
    {
        follower->setAttackTime (followerTimeMs);
        follower->setReleaseTime (followerTimeMs);
        follower->setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
        follower->prepare (hostSpec);
    }

    design (cutoffSmoothing, Coefficients::makeLowPass (newSampleRate, 100.0f), hostSpec);

    for (auto* delayLine : { &cutoffDelay, &resonanceDelay })
    {
        delayLine->setMaximumDelayInSamples (juce::roundToInt (sampleRate));
        delayLine->setDelay ((float) ((double) envelopeDelaySeconds * newSampleRate));
        delayLine->prepare (hostSpec);
    }

    cutoffEnvelope.reset (envelopeSteps);
    resonanceEnvelope.reset (envelopeSteps);

    // Head bump and presence.
    design (headBumpHighPass, Coefficients::makeHighPass (newSampleRate, 20.2f, 0.89f), hostSpec);
    design (headBumpPeakLow, Coefficients::makePeakFilter (newSampleRate, 50.5f, 1.4f,
                                                           juce::Decibels::decibelsToGain (-3.35f)), hostSpec);
    design (headBumpPeakHigh, Coefficients::makePeakFilter (newSampleRate, 79.1f, 1.34f,
                                                            juce::Decibels::decibelsToGain (2.11f)), hostSpec);
    design (presencePeak, Coefficients::makePeakFilter (newSampleRate, 4170.0f, 0.36f,
                                                        juce::Decibels::decibelsToGain (1.61f)), hostSpec);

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

    design (ageShelf, Coefficients::makeHighShelf (newSampleRate, 3520.0f, 0.71f, std::pow (10.0f, -0.068f)), hostSpec);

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
    processEnvelopes (buffer);
    processHeadBump (buffer);
    processDynamicLowPass (buffer);
    processAge (buffer);

    // The compressor's mix follows the block's first Age value, left by the age section.
    compressor.setMix (scratchA.getSample (0, 0));
    compressor.process (buffer);

    processBiasTilt (buffer);
    limiter.process (buffer);
}

void KVCassette::processSaturation (juce::AudioBuffer<float>& buffer)
{
    auto hostBlock = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels);
    auto up = oversampling->processSamplesUp (hostBlock);
    const auto numUp = (int) up.getNumSamples();

    scratchA.setSize (numChannels, numUp, false, false, true);

    for (int c = 0; c < numChannels; ++c)
        scratchA.copyFrom (c, 0, up.getChannelPointer ((size_t) c), numUp);

    const juce::dsp::ProcessContextReplacing<float> context (up);
    bandPass.process (context);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = up.getChannelPointer ((size_t) c);

        for (int j = 0; j < numUp; ++j)
            samples[j] = shaper (samples[j]);
    }

    for (auto& section : lowPass22k)
        section.process (context);

    lowShelf.process (context);
    highShelf.process (context);

    float* wet[numChannels] = { up.getChannelPointer (0), up.getChannelPointer (1) };
    const float* dry[numChannels] = { scratchA.getReadPointer (0), scratchA.getReadPointer (1) };

    for (int j = 0; j < numUp; ++j)
    {
        const auto m = 0.5f * dirt.getNextValue();

        for (int c = 0; c < numChannels; ++c)
            wet[c][j] = dry[c][j] + (wet[c][j] - dry[c][j]) * m;
    }

    oversampling->processSamplesDown (hostBlock);
}

void KVCassette::processEnvelopes (const juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();

    scratchA.setSize (numChannels, n, false, false, true);
    scratchB.setSize (numChannels, n, false, false, true);

    const auto* left = buffer.getReadPointer (0);
    auto* cutoffLevels = scratchA.getWritePointer (0);
    auto* resonanceLevels = scratchB.getWritePointer (0);

    constexpr float quietGain = 0.1f;                      // -20 dB
    constexpr float cutoffGainSpan = 1.0f - quietGain;     // up to 0 dB
    constexpr float resonanceGainSpan = 3.16227766f - quietGain; // up to +10 dB

    for (int i = 0; i < n; ++i)
    {
        const auto s = frequencyResponse.getNextValue();
        const auto x = left[i];

        const auto cutoffLevel = 2.0f * cutoffFollower.processSample (0, (quietGain + cutoffGainSpan * s) * x);
        cutoffDelay.pushSample (0, cutoffLevel);
        cutoffLevels[i] = cutoffDelay.popSample (0);

        const auto resonanceLevel = 2.5f * resonanceFollower.processSample (0, (quietGain + resonanceGainSpan * s) * x);
        resonanceDelay.pushSample (0, resonanceLevel);
        resonanceLevels[i] = resonanceDelay.popSample (0);
    }

    auto cutoffBlock = juce::dsp::AudioBlock<float> (scratchA).getSingleChannelBlock (0);
    cutoffSmoothing.process (juce::dsp::ProcessContextReplacing<float> (cutoffBlock));
}

void KVCassette::processHeadBump (juce::AudioBuffer<float>& buffer)
{
    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels);
    const juce::dsp::ProcessContextReplacing<float> context (block);

    headBumpHighPass.process (context);
    headBumpPeakLow.process (context);
    headBumpPeakHigh.process (context);
    presencePeak.process (context);
}

void KVCassette::processDynamicLowPass (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto* cutoffLevels = scratchA.getReadPointer (0);
    const auto* resonanceLevels = scratchB.getReadPointer (0);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        if (i % lowPassUpdateInterval == 0)
        {
            cutoffEnvelope.setTargetValue (juce::jlimit (0.0f, 1.0f, cutoffLevels[i]));
            const auto cutoff = cutoffRange.convertFrom0to1 (1.0f - cutoffEnvelope.getNextValue());
            dynamicLowPass.setCutoffFrequency (belowNyquist (cutoff, sampleRate));

            resonanceEnvelope.setTargetValue (juce::jlimit (0.0f, 1.0f, resonanceLevels[i]));
            dynamicLowPass.setResonance (resonanceRange.convertFrom0to1 (1.0f - resonanceEnvelope.getNextValue()));
        }

        left[i] = dynamicLowPass.processSample (0, left[i]);
        right[i] = dynamicLowPass.processSample (1, right[i]);
    }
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

    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels);
    ageShelf.process (juce::dsp::ProcessContextReplacing<float> (block));

    float* channels[numChannels] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    const auto rate = (double) sampleRate;

    for (int i = 0; i < n; ++i)
    {
        const auto a = ageValues[i];

        if (i % ageUpdateInterval == 0)
        {
            const auto frequency = (double) agePeakFrequencyRange.convertFrom0to1 (wander[i]);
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

            ageHighPass.setCutoffFrequency (ageHighPassRange.convertFrom0to1 (a));
            ageLowPass.setCutoffFrequency (belowNyquist (ageLowPassRange.convertFrom0to1 (1.0f - a), rate));
        }

        for (int c = 0; c < numChannels; ++c)
        {
            processCookbookPeak (agePeakFilters[c], channels[c], i);
            channels[c][i] = ageLowPass.processSample (c, ageHighPass.processSample (c, channels[c][i]));
        }

        const auto width = 0.6f - 0.5f * a;
        const auto amount = juce::jmin (1.0f, 8.0f * a);
        const auto l = channels[0][i];
        const auto r = channels[1][i];
        const auto mid = 0.5f * (l + r);
        const auto side = width * (l - r);
        channels[0][i] = (1.0f - amount) * l + amount * (mid + side);
        channels[1][i] = (1.0f - amount) * r + amount * (mid - side);
    }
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

        for (int c = 0; c < numChannels; ++c)
            biasLowShelf.process (buffer.getReadPointer (c, start), scratchA.getWritePointer (c, start), count, c);

        for (int c = 0; c < numChannels; ++c)
            biasHighShelf.process (scratchA.getReadPointer (c, start), buffer.getWritePointer (c, start), count, c);

        bias.skip (count);
    }
}
