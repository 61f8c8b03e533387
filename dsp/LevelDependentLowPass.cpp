#include "LevelDependentLowPass.h"

namespace
{
    using namespace TapeFilters;

    constexpr int frequencyResponseSteps = 100;
    constexpr int envelopeSteps = 128;            // counted in low-pass updates
    constexpr int updateInterval = 8;             // samples between low-pass redesigns

    // Follower inputs span -20 dB (control at 0) to 0 dB for the cutoff and
    // +10 dB for the resonance (control at 1); outputs are scaled by 2 and 2.5.
    constexpr float quietGain = 0.1f;
    constexpr float cutoffGainSpan = 1.0f - quietGain;
    constexpr float resonanceGainSpan = 3.16227766f - quietGain;
    constexpr float cutoffEnvelopeScale = 2.0f;
    constexpr float resonanceEnvelopeScale = 2.5f;

    constexpr float followerTimeMs = 100.0f;      // attack and release
    constexpr float envelopeDelaySeconds = 0.01f;
    constexpr float cutoffSmoothingHz = 100.0f;

    constexpr float cutoffLowestHz = 50.0f, cutoffHighestHz = 22000.0f, cutoffCentreHz = 2000.0f;
    constexpr float resonanceLowest = 0.1f, resonanceHighest = 1.15f, resonanceCentre = 0.35f;

    constexpr float headBumpHighPassHz = 20.2f, headBumpHighPassQ = 0.89f;
    constexpr float headBumpLowHz = 50.5f, headBumpLowQ = 1.4f, headBumpLowDb = -3.35f;
    constexpr float headBumpHighHz = 79.1f, headBumpHighQ = 1.34f, headBumpHighDb = 2.11f;
    constexpr float presenceHz = 4170.0f, presenceQ = 0.36f, presenceDb = 1.61f;

    const juce::NormalisableRange<float> squareLaw (0.0f, 1.0f, 0.0f, 0.5f);
}

LevelDependentLowPass::LevelDependentLowPass()
    : cutoffRange (skewedRange (cutoffLowestHz, cutoffHighestHz, cutoffCentreHz)),
      resonanceRange (skewedRange (resonanceLowest, resonanceHighest, resonanceCentre))
{
}

void LevelDependentLowPass::setFrequencyResponse (float value)
{
    frequencyResponse.setTargetValue (squareLaw.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value)));
}

void LevelDependentLowPass::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto newSampleRate = spec.sampleRate;
    sampleRate = (float) newSampleRate;

    for (auto* follower : { &cutoffFollower, &resonanceFollower })
    {
        follower->setAttackTime (followerTimeMs);
        follower->setReleaseTime (followerTimeMs);
        follower->setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
        follower->prepare (spec);
    }

    design (cutoffSmoothing, Coefficients::makeLowPass (newSampleRate, cutoffSmoothingHz));

    for (auto* delayLine : { &cutoffDelay, &resonanceDelay })
    {
        delayLine->setMaximumDelayInSamples (juce::roundToInt (sampleRate));
        delayLine->setDelay ((float) ((double) envelopeDelaySeconds * newSampleRate));
        delayLine->prepare (spec);
    }

    cutoffEnvelope.reset (envelopeSteps);
    resonanceEnvelope.reset (envelopeSteps);

    design (headBumpHighPass, Coefficients::makeHighPass (newSampleRate, headBumpHighPassHz, headBumpHighPassQ));
    design (headBumpPeakLow, Coefficients::makePeakFilter (newSampleRate, headBumpLowHz, headBumpLowQ,
                                                           juce::Decibels::decibelsToGain (headBumpLowDb)));
    design (headBumpPeakHigh, Coefficients::makePeakFilter (newSampleRate, headBumpHighHz, headBumpHighQ,
                                                            juce::Decibels::decibelsToGain (headBumpHighDb)));
    design (presencePeak, Coefficients::makePeakFilter (newSampleRate, belowNyquist (presenceHz, newSampleRate), presenceQ,
                                                        juce::Decibels::decibelsToGain (presenceDb)));

    dynamicLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    dynamicLowPass.prepare (spec);

    frequencyResponse.reset (frequencyResponseSteps);
}

void LevelDependentLowPass::process (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    auto bumpHighPass = loadPair (headBumpHighPass), bumpLow = loadPair (headBumpPeakLow);
    auto bumpHigh = loadPair (headBumpPeakHigh), presence = loadPair (presencePeak);

    // Every step is causal and keeps its own state, so envelopes, smoothing,
    // head bump and low-pass run sample by sample in one pass; the envelopes
    // still measure the left channel before the head bump.
    for (int i = 0; i < n; ++i)
    {
        const auto s = frequencyResponse.getNextValue();
        const auto x = channels[0][i];

        cutoffDelay.pushSample (0, cutoffEnvelopeScale * cutoffFollower.processSample (0, (quietGain + cutoffGainSpan * s) * x));
        const auto cutoffLevel = run (cutoffSmoothing[0], cutoffDelay.popSample (0));

        resonanceDelay.pushSample (0, resonanceEnvelopeScale * resonanceFollower.processSample (0, (quietGain + resonanceGainSpan * s) * x));
        const auto resonanceLevel = resonanceDelay.popSample (0);

        if (i % updateInterval == 0)
        {
            cutoffEnvelope.setTargetValue (juce::jlimit (0.0f, 1.0f, cutoffLevel));
            // An envelope's ramp can step a rounding error past 1; the ranges
            // clamp that too, but assert first.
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

        const Pair y = run (presence, run (bumpHigh, run (bumpLow, run (bumpHighPass, Pair { channels[0][i], channels[1][i] }))));
        channels[0][i] = dynamicLowPass.processSample (0, y[0]);
        channels[1][i] = dynamicLowPass.processSample (1, y[1]);
    }

    snapToZero (cutoffSmoothing);
    storePair (headBumpHighPass, bumpHighPass);
    storePair (headBumpPeakLow, bumpLow);
    storePair (headBumpPeakHigh, bumpHigh);
    storePair (presencePeak, presence);
}

void LevelDependentLowPass::processResting (juce::AudioBuffer<float>& mono) const
{
    std::array<Biquad, 4> equaliser { headBumpHighPass[0], headBumpPeakLow[0], headBumpPeakHigh[0], presencePeak[0] };

    auto lowPass = dynamicLowPass;
    lowPass.setCutoffFrequency (belowNyquist (cutoffRange.convertFrom0to1 (1.0f), sampleRate));
    lowPass.setResonance (resonanceRange.convertFrom0to1 (1.0f));
    lowPass.reset();

    auto* samples = mono.getWritePointer (0);

    for (int i = 0; i < mono.getNumSamples(); ++i)
    {
        auto y = samples[i];

        for (auto& section : equaliser)
            y = run (section, y);

        samples[i] = lowPass.processSample (0, y);
    }
}
