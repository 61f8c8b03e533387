#include "KVAzimuth.h"

#include <cmath>

namespace
{
    constexpr float shelfFrequencyHz = 1000.0f;
    constexpr float shelfQ = 0.5f;
    constexpr float shelfRangeDb = 13.0f;
    constexpr float lowPassSpanHz = 15000.0f;
    constexpr float lowPassFloorHz = 5000.0f;
    const float lowPassResonance = (float) (1.0 / std::sqrt (2.0));
    constexpr float leftCutoffOffset = 0.34f;
    constexpr float rightCutoffOffset = 0.6f;
    constexpr float fixedCut = 0.8912509f; // -1 dB
    constexpr int amountRampSamples = 16;

    // Below about 30 kHz the left cutoff would pass half the sample rate,
    // where the filter's tangent turns negative and the filter unstable.
    constexpr double highestCutoffPerSampleRate = 0.49;

    constexpr float delayWanderHz = 2.0f;
    constexpr float filterWanderHz = 4.0f;
    constexpr float filterGlideSmoothing = 1.0f; // glides take the whole hold

    // "Azimuth X", after its skew, moves the filter modulation's centre and
    // spread and the low-pass amount in proportion; the amount is full from 0.2.
    constexpr float filterCentrePerX = -0.2f;
    constexpr float filterSpreadPerX = 0.1f;
    constexpr float amountPerX = 5.0f;

    // The longest lag R = sample rate / 277 (about 3.6 ms), wandering by up
    // to R / 7 either way.
    constexpr float samplesPerDelayUnit = 277.0f;
    constexpr float lagSpreadDivisor = 7.0f;

    // Far more than the widest lag needs.
    constexpr double delayLineSeconds = 1.0;

    // The lag of the channel that does not wander, whatever "Azimuth Y" is.
    constexpr int restingLagSamples = 1;

    juce::NormalisableRange<float> rangeWithCentre (float centre)
    {
        juce::NormalisableRange<float> range (0.0f, 1.0f);
        range.setSkewForCentre (centre);
        return range;
    }

    // Skewed 0..1 ranges: the filter depth, and the lag's centre and spread.
    const auto filterDepthRange = rangeWithCentre (0.6f);
    const auto lagCentreRange = rangeWithCentre (0.04f);
    const auto lagSpreadRange = rangeWithCentre (0.08f);
}

//==============================================================================
void KVAzimuth::LagrangeDelay::prepare (int maximumDelayInSamples)
{
    totalSize = juce::jmax (4, maximumDelayInSamples + 1);

    for (auto& channel : data)
        channel.assign ((size_t) totalSize, 0.0f);

    writePosition = {};
    readPosition = {};
    delayInt = 0;
    delayFrac = 0.0f;
}

//==============================================================================
void KVAzimuth::ChannelFilter::prepare (double newSampleRate, int maximumBlockSize)
{
    designs.resize ((size_t) juce::jmax (1, maximumBlockSize));

    sampleRate = newSampleRate;

    // The shelf corner never moves: its trigonometry is done once here, with
    // the same single-precision steps as the framework's shelf design.
    // Dividing by Q = 0.5 is exact, so sin / Q * sqrt A equals its
    // sin * sqrt A / Q bit for bit.
    const auto omega = (2 * juce::MathConstants<float>::pi * shelfFrequencyHz) / (float) sampleRate;
    shelfCos = std::cos (omega);
    shelfTwoSin = std::sin (omega) / shelfQ;

    shelfState1 = shelfState2 = 0.0f;
    lowPassState1 = lowPassState2 = 0.0f;
    lowPassR2 = (float) (1.0 / (double) lowPassResonance);

    maximumCutoff = (float) (highestCutoffPerSampleRate * sampleRate);
    design = makeDesign (0.0f, 0.0f);
}

void KVAzimuth::ChannelFilter::designBlock (const float* o, float cutoffOffset, int numSamples) noexcept
{
    jassert (numSamples <= (int) designs.size());

    // The current design stays in registers: copying it through memory right
    // after writing it field by field would stall every sample.
    auto current = design;

    for (int i = 0; i < numSamples; ++i)
    {
        if (! (o[i] == designedModulation && cutoffOffset == designedOffset))
            current = makeDesign (o[i], cutoffOffset);

        designs[(size_t) i] = current;
    }

    design = current;
}

KVAzimuth::ChannelFilter::Design KVAzimuth::ChannelFilter::makeDesign (float o, float cutoffOffset) noexcept
{
    designedModulation = o;
    designedOffset = cutoffOffset;

    Design d;

    // High shelf (cookbook design, normalised by a0) with gain 13·o dB.
    const auto gain = juce::Decibels::decibelsToGain (shelfRangeDb * o);
    const auto A = juce::jmax (0.0f, std::sqrt (gain));
    const auto aMinus1 = A - 1.0f;
    const auto aPlus1 = A + 1.0f;
    const auto beta = shelfTwoSin * std::sqrt (A);
    const auto aMinus1TimesCos = aMinus1 * shelfCos;

    const auto a0 = aPlus1 - aMinus1TimesCos + beta;
    const auto a0Inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;

    d.b0 = (A * (aPlus1 + aMinus1TimesCos + beta)) * a0Inv;
    d.b1 = (A * -2.0f * (aMinus1 + aPlus1 * shelfCos)) * a0Inv;
    d.b2 = (A * (aPlus1 + aMinus1TimesCos - beta)) * a0Inv;
    d.a1 = (2.0f * (aMinus1 - aPlus1 * shelfCos)) * a0Inv;
    d.a2 = (aPlus1 - aMinus1TimesCos - beta) * a0Inv;

    // Low-pass: g = tan (pi fc / fs) in double, then the damping term.
    const auto cutoff = juce::jlimit (1.0f, maximumCutoff, (o + 1.0f - cutoffOffset) * lowPassSpanHz + lowPassFloorHz);
    d.g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
    d.h = (float) (1.0 / (1.0 + lowPassR2 * d.g + d.g * d.g));
    return d;
}

//==============================================================================
KVAzimuth::KVAzimuth()
{
    delayOscillator.setFrequency (delayWanderHz);
    delayOscillator.setCentreAndSpread (0.0f, 0.0f);
    delayOscillator.setMode (KVOscillator::Mode::sCurve);

    filterOscillator.setFrequency (filterWanderHz);
    filterOscillator.setCentreAndSpread (0.0f, 0.0f);
    filterOscillator.setMode (KVOscillator::Mode::sCurve);
    filterOscillator.setSmoothing (filterGlideSmoothing);
}

void KVAzimuth::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    const auto blockSize = juce::jmax (1, maximumBlockSize);

    sampleRate = (float) newSampleRate;
    delayOscillator.prepare (sampleRate, 2);

    delayLine.prepare (juce::roundToInt (delayLineSeconds * newSampleRate));

    filterOscillator.prepare (sampleRate, 2);

    channelFilters.resize (2);

    for (auto& filter : channelFilters)
        filter.prepare (newSampleRate, blockSize);

    amount.reset (amountRampSamples);
    amount.setCurrentAndTargetValue (0.0f);

    modulation.setSize (2, blockSize);
}

int KVAzimuth::getLatencyInSamples() const
{
    return restingLagSamples;
}

void KVAzimuth::setAzimuthX (float value)
{
    azimuthX.store (value);
    azimuthXChanged.store (true);
}

void KVAzimuth::setAzimuthY (float value)
{
    azimuthY.store (value);
    azimuthYChanged.store (true);
}

void KVAzimuth::snapToTargets()
{
    applyPendingSettings();
    amount.setCurrentAndTargetValue (amount.getTargetValue());
}

void KVAzimuth::applyPendingSettings()
{
    if (azimuthXChanged.exchange (false))
    {
        const auto x = filterDepthRange.convertFrom0to1 (azimuthX.load());

        filterOscillator.setCentreAndSpread (filterCentrePerX * x, filterSpreadPerX * x);
        amount.setTargetValue (juce::jlimit (0.0f, 1.0f, x * amountPerX));
    }

    if (azimuthYChanged.exchange (false))
    {
        const auto v = azimuthY.load();
        const auto R = sampleRate / samplesPerDelayUnit;
        const auto u = 2.0f * std::abs (v - 0.5f);
        const auto a = lagCentreRange.convertFrom0to1 (u);
        const auto b = lagSpreadRange.convertFrom0to1 (u);

        const auto lagging = v > 0.5f ? 0 : 1;
        constexpr auto resting = (float) restingLagSamples;
        delayOscillator.setChannel (lagging, (R - resting) * a + resting, (R / lagSpreadDivisor) * b);
        delayOscillator.setChannel (1 - lagging, resting, 0.0f);
    }
}

void KVAzimuth::processBlock (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    applyPendingSettings();

    const auto numSamples = buffer.getNumSamples();

    if (buffer.getNumChannels() < 2 || channelFilters.size() < 2 || numSamples == 0)
        return;

    // The modulation and the filter designs hold one prepared block: a
    // longer block is served in pieces of that size.
    const auto piece = modulation.getNumSamples();

    for (int start = 0; start < numSamples; start += piece)
        processPiece (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), juce::jmin (piece, numSamples - start));
}

void KVAzimuth::processPiece (float* left, float* right, int numSamples)
{
    const auto modulationPiece = juce::dsp::AudioBlock<float> (modulation).getSubBlock (0, (size_t) numSamples);

    delayOscillator.processBlock (modulationPiece);

    // Writing and reading sample by sample keeps the line correct even for
    // pieces longer than the line itself.
    float* channels[2] = { left, right };

    for (int c = 0; c < 2; ++c)
    {
        auto* samples = channels[c];
        const auto* delays = modulation.getReadPointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            delayLine.pushSample (c, samples[i]);
            samples[i] = delayLine.popSample (c, delays[i]) * fixedCut;
        }
    }

    filterOscillator.processBlock (modulationPiece);

    auto& leftFilter = channelFilters[0];
    auto& rightFilter = channelFilters[1];

    leftFilter.designBlock (modulation.getReadPointer (0), leftCutoffOffset, numSamples);
    rightFilter.designBlock (modulation.getReadPointer (1), rightCutoffOffset, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = amount.getNextValue();
        left[i] = leftFilter.processSample (left[i], a, leftFilter.designs[(size_t) i]);
        right[i] = rightFilter.processSample (right[i], a, rightFilter.designs[(size_t) i]);
    }
}
