#include "KVVoltageProblem.h"
#include "KVRandomSeed.h"

#include <cmath>

namespace
{
    constexpr int rateRampSamples = 100;
    constexpr int jitterRampSamples = 1000;
    constexpr float rateDepthKneeHz = 1.6f; // faster LFOs get proportionally less depth
    constexpr float modulationFullScale = 1.15f;

    // 0..40 ms, 16 ms at the middle.
    const juce::NormalisableRange<float> delayRangeMs { 0.0f, 40.0f, 0.0f, 0.7564708f };

    float smoothstep (float t)
    {
        return 3.0f * t * t - 2.0f * t * t * t;
    }
}

void KVVoltageProblem::ThiranDelay::prepare (int maximumDelayInSamples)
{
    totalSize = juce::jmax (4, maximumDelayInSamples + 1);

    for (auto& channel : data)
        channel.assign ((size_t) totalSize, 0.0f);

    writePosition = {};
    readPosition = {};
    previousOutput = {};
    delayInt = 0;
    delayFrac = 0.0f;
    alpha = 0.0f;
}

//==============================================================================
KVVoltageProblem::KVVoltageProblem()
    : modulationState (std::make_unique<ModulationState>())
{
    KVRandomSeed::apply (modulationState->random);
    applySettings();
}

void KVVoltageProblem::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto blockSize = juce::jmax (1, maximumBlockSize);
    samplesPerMs = (float) (sampleRate / 1000.0);

    auto& state = *modulationState;
    state.sampleRate = sampleRate;
    state.phase = 0.0f;
    state.depth.reset ((int) (sampleRate / 10.0));
    state.rate.reset (rateRampSamples);
    state.jitter.reset (jitterRampSamples);
    state.jitterCountdown = 0;
    state.jitterValue = 0.0f;
    state.jitterTarget = 0.0f;

    delayLine.prepare (juce::roundToInt (sampleRate));

    modulation.setSize (1, blockSize);
    modulation.clear();
}

void KVVoltageProblem::setDepth (float value)
{
    depthInput.store (value);
    settingsChanged.store (true);
}

void KVVoltageProblem::setRate (float value)
{
    rateInput.store (value);
    settingsChanged.store (true);
}

void KVVoltageProblem::setJitter (float value)
{
    jitterInput.store (value);
    settingsChanged.store (true);
}

void KVVoltageProblem::applySettings()
{
    auto& state = *modulationState;

    // 0.11 Hz at 0, 7.0 Hz at 1, exponential in between.
    const auto rateHz = std::pow (10.0f, 1.8037053f * rateInput.load() - 0.9586073f);
    state.rate.setTargetValue (rateHz);

    state.depthSetting = depthInput.load();
    state.depth.setTargetValue (state.depthSetting / juce::jmax (1.0f, rateHz / rateDepthKneeHz));

    state.jitter.setTargetValue (jitterInput.load() * 0.6f * 0.5f);
}

float KVVoltageProblem::nextModulation (int segmentLength)
{
    auto& state = *modulationState;

    if (state.jitterCountdown > 0)
    {
        --state.jitterCountdown;
    }
    else
    {
        // Draw order: segment length, then target.
        state.jitterCountdown = segmentLength + (segmentLength > 0 ? state.random.nextInt (segmentLength) : 0);
        state.jitterTarget = 2.0f * state.random.nextFloat() - 1.0f;
        state.jitterLength = juce::jmax (1, state.jitterCountdown);
        state.jitterPosition = 0;
        state.jitterStart = state.jitterValue;
    }

    const auto w = state.phase <= 1.0f ? state.phase : state.phase - 2.0f;
    const auto d = state.depth.getNextValue();
    const auto lfo = 0.5f + 0.5f * juce::dsp::FastMathApproximations::sin (juce::MathConstants<float>::pi * w);
    const auto jv = state.jitter.getNextValue();

    if (state.jitterPosition < state.jitterLength)
    {
        const auto t = (float) state.jitterPosition / (float) state.jitterLength;
        state.jitterValue = state.jitterStart + (state.jitterTarget - state.jitterStart) * smoothstep (t);

        if (++state.jitterPosition == state.jitterLength)
            state.jitterValue = state.jitterTarget;
    }

    const auto m = d * (0.98f * lfo + 0.15f * jv * state.jitterValue);

    // fmod by 2 of a sum below 4, done by one exact subtraction.
    const auto increment = (float) ((double) (2.0f * state.rate.getNextValue()) / state.sampleRate);
    const auto sum = state.phase + increment;
    state.phase = sum >= 2.0f ? sum - 2.0f : sum;

    return m;
}

void KVVoltageProblem::processBlock (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    if (settingsChanged.exchange (false))
        applySettings();

    if (samplesPerMs <= 0.0f)
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());

    modulation.setSize (1, numSamples, false, false, true);

    const auto segmentLength = (int) modulationState->sampleRate / 30;
    auto* delays = modulation.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
        delays[i] = nextModulation (segmentLength);

    // Both channels share the modulation, so each sample's delay (in
    // samples) is worked out once, in place of its modulation value, in a
    // loop of its own where the library calls of successive samples overlap.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto u = juce::jlimit (0.0f, 1.0f, delays[i] / modulationFullScale);
        delays[i] = delayRangeMs.convertFrom0to1 (u) * samplesPerMs;
    }

    // The line's delay is shared by its channels: set once per sample, it
    // gives each channel what setting it per channel would.
    float* samples[2] = { numChannels > 0 ? buffer.getWritePointer (0) : nullptr,
                          numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        delayLine.setDelay (delays[i]);

        for (int c = 0; c < numChannels; ++c)
        {
            delayLine.pushSample (c, samples[c][i]);
            samples[c][i] = delayLine.popSample (c);
        }
    }
}
