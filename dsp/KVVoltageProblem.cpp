#include "KVVoltageProblem.h"
#include "KVRandomSeed.h"
#include "NoDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr double depthRampsPerSecond = 10.0; // "Depth" glides over a tenth of a second
    constexpr int rateRampSamples = 100;
    constexpr int jitterRampSamples = 1000;
    constexpr float rateDepthKneeHz = 1.6f;      // faster LFOs get proportionally less depth
    constexpr float modulationFullScale = 1.15f; // the modulation that reaches 40 ms
    constexpr double delayLineSeconds = 1.0;     // far more than 40 ms

    // "Rate" 0..1 spans 0.11 Hz to 7.0 Hz evenly in log10 of the rate.
    constexpr float rateLog10AtZero = -0.9586073f;
    constexpr float rateLog10Span = 1.8037053f;

    // Full "Jitter" reaches a jitter amount of 0.3; the jitter targets are
    // redrawn every 1/30 to 2/30 of a second.
    constexpr float maximumJitter = 0.3f;
    constexpr int jitterSegmentsPerSecond = 30;

    // The modulation: mostly the LFO, with the jitter on top.
    constexpr float lfoWeight = 0.98f;
    constexpr float jitterWeight = 0.15f;

    // 0..40 ms, 16 ms at the middle.
    const juce::NormalisableRange<float> delayRangeMs { 0.0f, 40.0f, 0.0f, 0.7564708f };

    float smoothstep (float t)
    {
        return 3.0f * t * t - 2.0f * t * t * t;
    }
}

float KVVoltageProblem::phaseIncrement (const ModulationState& state, float rate)
{
    return (float) ((double) (2.0f * rate) / state.sampleRate);
}

void KVVoltageProblem::advancePhase (ModulationState& state, float increment)
{
    // fmod by 2 of a sum below 4, done by one exact subtraction.
    const auto sum = state.phase + increment;
    state.phase = sum >= 2.0f ? sum - 2.0f : sum;
}

void KVVoltageProblem::startJitterSegment (ModulationState& state, int segmentLength)
{
    // Draw order: segment length, then target.
    state.jitterCountdown = segmentLength + (segmentLength > 0 ? state.random.nextInt (segmentLength) : 0);
    state.jitterTarget = 2.0f * state.random.nextFloat() - 1.0f;
    state.jitterLength = juce::jmax (1, state.jitterCountdown);
    state.jitterPosition = 0;
    state.jitterStart = state.jitterValue;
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

void KVVoltageProblem::ThiranDelay::passThrough (int channel, const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // The line is written backwards: in runs down to its start, each one a
    // reversed copy.
    auto& position = writePosition[(size_t) channel];
    auto* line = data[(size_t) channel].data();

    for (int done = 0; done < numSamples;)
    {
        const auto run = juce::jmin (numSamples - done, position + 1);
        std::reverse_copy (samples + done, samples + done + run, line + position + 1 - run);
        done += run;
        position = position - run < 0 ? totalSize - 1 : position - run;
    }

    readPosition[(size_t) channel] = writePosition[(size_t) channel];
    previousOutput[(size_t) channel] = samples[numSamples - 1];
    setDelay (0.0f);
}

void KVVoltageProblem::ThiranDelay::computeSettings (const float* delays, int* wholes, float* fractions, float* alphas,
                                                     int numSamples) const noexcept
{
    // settingFor lane by lane: the compiler does not vectorise its choices
    // by itself (they could trap).
    using Floats = float __attribute__ ((vector_size (16)));
    using Ints = int __attribute__ ((vector_size (16)));

    const Floats zero {}, one = zero + 1.0f, top = zero + (float) (totalSize - 1), lowestFraction = zero + 0.618f;
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        Floats delay;
        std::memcpy (&delay, delays + i, sizeof (delay));
        delay = delay < zero ? zero : (top < delay ? top : delay);

        auto whole = __builtin_convertvector (delay, Ints);
        auto fraction = delay - __builtin_convertvector (whole, Floats);
        const auto shift = (fraction < lowestFraction) & (whole >= Ints { 1, 1, 1, 1 });
        fraction = shift ? fraction + one : fraction;
        whole = shift ? whole - Ints { 1, 1, 1, 1 } : whole;
        const Floats allPass = (one - fraction) / (one + fraction);

        std::memcpy (wholes + i, &whole, sizeof (whole));
        std::memcpy (fractions + i, &fraction, sizeof (fraction));
        std::memcpy (alphas + i, &allPass, sizeof (allPass));
    }

    for (; i < numSamples; ++i)
        settingFor (delays[i], totalSize, wholes[i], fractions[i], alphas[i]);
}

template <size_t numChannels>
void KVVoltageProblem::ThiranDelay::processChannels (float* const* channels, const int* wholes, const float* fractions,
                                                     const float* alphas, int numSamples) noexcept
{
    // Locals: the compiler could not keep members in registers across the
    // stores into the line, which might alias them. The channels' all-pass
    // recursions run side by side.
    float* lines[numChannels];
    int write[numChannels], read[numChannels];
    float previous[numChannels];

    for (size_t c = 0; c < numChannels; ++c)
    {
        lines[c] = data[c].data();
        write[c] = writePosition[c];
        read[c] = readPosition[c];
        previous[c] = previousOutput[c];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t c = 0; c < numChannels; ++c)
        {
            auto* line = lines[c];
            line[write[c]] = channels[c][i];
            write[c] = write[c] == 0 ? totalSize - 1 : write[c] - 1;

            auto index1 = read[c] + wholes[i];
            auto index2 = index1 + 1;

            if (index2 >= totalSize)
            {
                index1 %= totalSize;
                index2 %= totalSize;
            }

            const auto value1 = line[index1];
            const auto value2 = line[index2];
            const auto output = fractions[i] == 0 ? value1 : value2 + alphas[i] * (value1 - previous[c]);
            previous[c] = output;
            channels[c][i] = output;
            read[c] = read[c] == 0 ? totalSize - 1 : read[c] - 1;
        }
    }

    for (size_t c = 0; c < numChannels; ++c)
    {
        writePosition[c] = write[c];
        readPosition[c] = read[c];
        previousOutput[c] = previous[c];
    }
}

void KVVoltageProblem::ThiranDelay::process (float* const* channels, int numChannels, const int* wholes,
                                             const float* fractions, const float* alphas, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (numChannels >= 2)
        processChannels<2> (channels, wholes, fractions, alphas, numSamples);
    else if (numChannels == 1)
        processChannels<1> (channels, wholes, fractions, alphas, numSamples);

    // The line holds the last sample's setting, as setDelay would leave it.
    delayInt = wholes[numSamples - 1];
    delayFrac = fractions[numSamples - 1];
    alpha = alphas[numSamples - 1];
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
    state.depth.reset ((int) (sampleRate / depthRampsPerSecond));
    state.rate.reset (rateRampSamples);
    state.jitter.reset (jitterRampSamples);
    state.jitterCountdown = 0;
    state.jitterValue = 0.0f;
    state.jitterTarget = 0.0f;

    delayLine.prepare (juce::roundToInt (delayLineSeconds * sampleRate));

    scratch.setSize (numScratchRows, blockSize);
    scratch.clear();
    delayWholes.assign ((size_t) blockSize, 0);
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

    const auto rateHz = std::pow (10.0f, rateLog10Span * rateInput.load() + rateLog10AtZero);
    state.rate.setTargetValue (rateHz);

    state.depthSetting = depthInput.load();
    state.depth.setTargetValue (state.depthSetting / juce::jmax (1.0f, rateHz / rateDepthKneeHz));

    state.jitter.setTargetValue (jitterInput.load() * maximumJitter);
}

bool KVVoltageProblem::isNeutral() const
{
    const auto& depth = modulationState->depth;
    return ! depth.isSmoothing() && depth.getTargetValue() == 0.0f;
}

forcedinline void KVVoltageProblem::advanceJitterCurve (int numSamples)
{
    // Each value depends on its position alone: only the last is computed.
    auto& state = *modulationState;

    if (state.jitterPosition >= state.jitterLength)
        return;

    state.jitterPosition = juce::jmin (state.jitterLength, state.jitterPosition + numSamples);

    if (state.jitterPosition == state.jitterLength)
    {
        state.jitterValue = state.jitterTarget;
        return;
    }

    const auto t = (float) (state.jitterPosition - 1) / (float) state.jitterLength;
    state.jitterValue = state.jitterStart + (state.jitterTarget - state.jitterStart) * smoothstep (t);
}

void KVVoltageProblem::advanceWhileNeutral (int numSamples, int segmentLength)
{
    auto& state = *modulationState;

    for (int i = 0; i < numSamples && state.jitter.isSmoothing(); ++i)
        state.jitter.getNextValue();

    // The phase takes the same float steps as it does sample by sample.
    int i = 0;

    for (; i < numSamples && state.rate.isSmoothing(); ++i)
        advancePhase (state, phaseIncrement (state, state.rate.getNextValue()));

    const auto steadyIncrement = phaseIncrement (state, state.rate.getTargetValue());

    for (; i < numSamples; ++i)
        advancePhase (state, steadyIncrement);

    for (int done = 0; done < numSamples;)
    {
        if (state.jitterCountdown == 0)
        {
            startJitterSegment (state, segmentLength);
            advanceJitterCurve (1);
            ++done;
            continue;
        }

        const auto run = juce::jmin (state.jitterCountdown, numSamples - done);
        state.jitterCountdown -= run;
        advanceJitterCurve (run);
        done += run;
    }
}

void KVVoltageProblem::jitterCurveRun (float* out, int numSamples)
{
    // Each value depends on its position alone, so this loop vectorises;
    // each is the one advanceJitterCurve (1) would give, step by step.
    auto& state = *modulationState;
    const auto steps = juce::jlimit (0, numSamples, state.jitterLength - state.jitterPosition);
    const auto start = state.jitterStart;
    const auto distance = state.jitterTarget - state.jitterStart;
    const auto length = (float) state.jitterLength;
    const auto position = state.jitterPosition;

    for (int j = 0; j < steps; ++j)
        out[j] = start + distance * smoothstep ((float) (position + j) / length);

    if (steps > 0)
    {
        state.jitterPosition += steps;

        if (state.jitterPosition == state.jitterLength)
            out[steps - 1] = state.jitterTarget;

        state.jitterValue = out[steps - 1];
    }

    std::fill (out + steps, out + numSamples, state.jitterValue);
}

void KVVoltageProblem::computeDelays (float* delays, int numSamples, int segmentLength)
{
    auto& state = *modulationState;
    auto* phases = scratch.getWritePointer (phaseRow);
    auto* depths = scratch.getWritePointer (depthRow);
    auto* jitters = scratch.getWritePointer (jitterRow);
    auto* curve = scratch.getWritePointer (curveRow);

    // The recursions sample by sample: the LFO phase (stored as -1..1, a
    // choice that does not vectorise) and the ramps.
    const auto steadyIncrement = phaseIncrement (state, state.rate.getTargetValue());

    for (int i = 0; i < numSamples; ++i)
    {
        phases[i] = state.phase <= 1.0f ? state.phase : state.phase - 2.0f;
        depths[i] = state.depth.getNextValue();
        jitters[i] = state.jitter.getNextValue();
        advancePhase (state, state.rate.isSmoothing() ? phaseIncrement (state, state.rate.getNextValue()) : steadyIncrement);
    }

    // The jitter curve in runs between its segment starts (draw order as
    // sample by sample: a segment starts once its countdown has run out).
    for (int done = 0; done < numSamples;)
    {
        if (state.jitterCountdown == 0)
        {
            startJitterSegment (state, segmentLength);
            jitterCurveRun (curve + done, 1);
            ++done;
            continue;
        }

        const auto run = juce::jmin (state.jitterCountdown, numSamples - done);
        state.jitterCountdown -= run;
        jitterCurveRun (curve + done, run);
        done += run;
    }

    // Everything else has no feedback, and vectorises: the modulation, mostly
    // the LFO with the jitter on top, as a share of its full scale.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto lfo = 0.5f + 0.5f * juce::dsp::FastMathApproximations::sin (juce::MathConstants<float>::pi * phases[i]);
        const auto m = depths[i] * (lfoWeight * lfo + jitterWeight * jitters[i] * curve[i]);
        delays[i] = juce::jlimit (0.0f, 1.0f, m / modulationFullScale);
    }

    // The library calls of successive samples overlap in a loop of their own.
    for (int i = 0; i < numSamples; ++i)
        delays[i] = delayRangeMs.convertFrom0to1 (delays[i]) * samplesPerMs;
}

void KVVoltageProblem::processBlock (juce::AudioBuffer<float>& buffer)
{
    NoDenormals noDenormals;

    // A plain load first: the exchange locks the bus, and settings rarely change.
    if (settingsChanged.load (std::memory_order_relaxed) && settingsChanged.exchange (false))
        applySettings();

    if (samplesPerMs <= 0.0f)
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());
    const auto segmentLength = (int) modulationState->sampleRate / jitterSegmentsPerSecond;
    auto* delays = scratch.getWritePointer (delayRow);

    // The work rows hold one prepared block: a longer block is served in
    // pieces of that size.
    const auto piece = scratch.getNumSamples();

    for (int start = 0; start < numSamples; start += piece)
    {
        const auto count = juce::jmin (piece, numSamples - start);

        if (isNeutral())
        {
            advanceWhileNeutral (count, segmentLength);

            for (int c = 0; c < numChannels; ++c)
                delayLine.passThrough (c, buffer.getReadPointer (c, start), count);

            continue;
        }

        // Both channels share the modulation: each sample's delay (in
        // samples) is worked out once.
        computeDelays (delays, count, segmentLength);

        // The line's delay is shared by its channels: set once per sample, it
        // gives each channel what setting it per channel would.
        auto* fractions = scratch.getWritePointer (fractionRow);
        auto* alphas = scratch.getWritePointer (alphaRow);
        delayLine.computeSettings (delays, delayWholes.data(), fractions, alphas, count);

        float* samples[2] = { numChannels > 0 ? buffer.getWritePointer (0, start) : nullptr,
                              numChannels > 1 ? buffer.getWritePointer (1, start) : nullptr };
        delayLine.process (samples, numChannels, delayWholes.data(), fractions, alphas, count);
    }
}
