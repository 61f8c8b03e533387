#include "LevelDependentLowPass.h"

namespace
{
    using namespace TapeFilters;

    constexpr int frequencyResponseSteps = 100;
    constexpr int envelopeSteps = 128; // counted in low-pass updates
    constexpr int updateInterval = 8;  // samples between low-pass redesigns

    // Follower inputs span -20 dB (control at 0) to 0 dB for the cutoff and
    // +10 dB for the resonance (control at 1); outputs are scaled by 2 and 2.5.
    constexpr float quietGain = 0.1f;
    constexpr float cutoffGainSpan = 1.0f - quietGain;
    constexpr float resonanceGainSpan = 3.16227766f - quietGain;
    constexpr float cutoffEnvelopeScale = 2.0f;
    constexpr float resonanceEnvelopeScale = 2.5f;

    constexpr float followerTimeMs = 100.0f; // attack and release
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

    // The framework's peak ballistics (juce::dsp::BallisticsFilter) with equal
    // attack and release, stepped inline for both followers at once.
    const auto expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / newSampleRate;
    followerCoefficient = static_cast<float> (std::exp (expFactor / followerTimeMs));
    followed = Pair {};

    design (cutoffSmoothing, Coefficients::makeLowPass (newSampleRate, cutoffSmoothingHz));

    // The framework's linearly interpolating delay line, its length limited to a second.
    const auto delay = juce::jlimit (0.0f, (float) juce::roundToInt (sampleRate),
                                     (float) ((double) envelopeDelaySeconds * newSampleRate));
    const auto wholeSamples = (int) std::floor (delay);
    envelopeDelayFraction = delay - (float) wholeSamples;
    envelopeRing.assign ((size_t) wholeSamples + 2, Pair {});
    envelopeWrite = 0;
    lowPassDesigns.resize (((size_t) spec.maximumBlockSize + updateInterval - 1) / updateInterval);
    updateLevels.resize (lowPassDesigns.size());

    cutoffEnvelope.reset (envelopeSteps);
    resonanceEnvelope.reset (envelopeSteps);

    StereoSection headBumpHighPass, headBumpPeakLow, headBumpPeakHigh, presencePeak;
    design (headBumpHighPass, Coefficients::makeHighPass (newSampleRate, headBumpHighPassHz, headBumpHighPassQ));
    design (headBumpPeakLow, Coefficients::makePeakFilter (newSampleRate, headBumpLowHz, headBumpLowQ,
                                                           juce::Decibels::decibelsToGain (headBumpLowDb)));
    design (headBumpPeakHigh, Coefficients::makePeakFilter (newSampleRate, headBumpHighHz, headBumpHighQ,
                                                            juce::Decibels::decibelsToGain (headBumpHighDb)));
    design (presencePeak, Coefficients::makePeakFilter (newSampleRate, belowNyquist (presenceHz, newSampleRate), presenceQ,
                                                        juce::Decibels::decibelsToGain (presenceDb)));
    headBump = loadQuad (headBumpHighPass, headBumpPeakLow);
    headBumpAndPresence = loadQuad (headBumpPeakHigh, presencePeak);

    // The low-pass keeps its corner and resonance, designed anew for the rate.
    dynamicLowPass.design (dynamicLowPass.getCutoffFrequency(), dynamicLowPass.getResonance(), newSampleRate);
    dynamicLowPass.reset();

    frequencyResponse.reset (frequencyResponseSteps);
}

void LevelDependentLowPass::process (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    jassert (n <= (int) lowPassDesigns.size() * updateInterval);
    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    // The envelopes measure the left channel before the equaliser.
    designLowPass (channels[0], n);

    // The equaliser's four sections run two at a time, and the low-pass
    // behind them with the designs that fall due.
    auto bump = headBump;
    auto bumpAndPresence = headBumpAndPresence;
    auto lowPass = dynamicLowPass;
    const auto* designs = lowPassDesigns.data();

    runWavefront (bump, bumpAndPresence, channels[0], channels[1], n, [&] (int i, Pair y) {
        if (i % updateInterval == 0)
        {
            const auto& design = designs[i / updateInterval];
            lowPass.g = design.g;
            lowPass.r2 = design.r2;
            lowPass.h = design.h;
        }

        const auto out = lowPass.lowPass (y);
        channels[0][i] = out[0];
        channels[1][i] = out[1];
    });

    takeStates (headBump, bump);
    takeStates (headBumpAndPresence, bumpAndPresence);
    dynamicLowPass.s1 = lowPass.s1;
    dynamicLowPass.s2 = lowPass.s2;
    dynamicLowPass.flushSilence();
}

void LevelDependentLowPass::designLowPass (const float* left, int numSamples)
{
    const auto rate = (double) sampleRate;
    auto smoothing = cutoffSmoothing[0];
    auto designer = dynamicLowPass;
    auto level = followed;

    auto* ring = envelopeRing.data();
    const auto ringLength = (int) envelopeRing.size();
    const auto fraction = envelopeDelayFraction;
    const auto coefficient = followerCoefficient;
    auto write = envelopeWrite;
    const Pair envelopeScales { cutoffEnvelopeScale, resonanceEnvelopeScale };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto s = frequencyResponse.getNextValue();
        const auto x = left[i];

        const Pair input { std::abs ((quietGain + cutoffGainSpan * s) * x), std::abs ((quietGain + resonanceGainSpan * s) * x) };
        level = input + coefficient * (level - input);

        // The ring is the delay's whole samples plus two long: the value that
        // many samples back sits two places ahead of the one just written,
        // the one before it a place ahead.
        ring[write] = envelopeScales * level;
        const auto ahead = write + 1 < ringLength ? write + 1 : 0;
        const auto twoAhead = ahead + 1 < ringLength ? ahead + 1 : 0;
        const auto delayed = ring[twoAhead] + fraction * (ring[ahead] - ring[twoAhead]);
        write = ahead;

        const auto cutoffLevel = run (smoothing, delayed[0]);
        const auto resonanceLevel = delayed[1];

        if (i % updateInterval == 0)
            updateLevels[(size_t) (i / updateInterval)] = Pair { cutoffLevel, resonanceLevel };
    }

    // The designs in a pass of their own: each one's chain of functions is
    // long but independent of the next one's, so their work overlaps.
    for (int u = 0; u * updateInterval < numSamples; ++u)
    {
        const auto levels = updateLevels[(size_t) u];
        cutoffEnvelope.setTargetValue (juce::jlimit (0.0f, 1.0f, levels[0]));
        // An envelope's ramp can step a rounding error past 1; the ranges
        // clamp that too, but assert first.
        const auto cutoffPosition = juce::jlimit (0.0f, 1.0f, 1.0f - cutoffEnvelope.getNextValue());
        const auto cutoff = belowNyquist (cutoffRange.convertFrom0to1 (cutoffPosition), rate);

        resonanceEnvelope.setTargetValue (juce::jlimit (0.0f, 1.0f, levels[1]));
        const auto resonancePosition = juce::jlimit (0.0f, 1.0f, 1.0f - resonanceEnvelope.getNextValue());
        const auto resonance = resonanceRange.convertFrom0to1 (resonancePosition);

        // An unchanged corner and resonance need no redesign.
        if (cutoff != designer.getCutoffFrequency() || resonance != designer.getResonance())
            designer.designWithTangent (cutoff, resonance, tangentAsFloat (juce::MathConstants<double>::pi * cutoff / rate));

        lowPassDesigns[(size_t) u] = { designer.g, designer.r2, designer.h };
    }

    followed = level;
    envelopeWrite = write;
    dynamicLowPass = designer; // its states are the filter's, untouched here
    cutoffSmoothing[0] = smoothing;
    snapToZero (cutoffSmoothing);
}

void LevelDependentLowPass::processResting (juce::AudioBuffer<float>& mono) const
{
    // The left channel's lanes.
    const auto sectionAt = [] (const QuadSection& s, int lane) {
        return Biquad { s.b0[lane], s.b1[lane], s.b2[lane], s.a1[lane], s.a2[lane], s.z1[lane], s.z2[lane] };
    };
    std::array<Biquad, 4> equaliser { sectionAt (headBump, 0), sectionAt (headBump, 2), sectionAt (headBumpAndPresence, 0),
                                      sectionAt (headBumpAndPresence, 2) };

    auto lowPass = dynamicLowPass;
    lowPass.design (belowNyquist (cutoffRange.convertFrom0to1 (1.0f), sampleRate), resonanceRange.convertFrom0to1 (1.0f), sampleRate);
    lowPass.reset();

    auto* samples = mono.getWritePointer (0);

    for (int i = 0; i < mono.getNumSamples(); ++i)
    {
        auto y = samples[i];

        for (auto& section : equaliser)
            y = run (section, y);

        samples[i] = lowPass.lowPass (Pair { y, y })[0];
    }
}
