#include "KVGlitchPitch.h"
#include "NoDenormals.h"
#include "Ring.h"
#include "SilenceFlush.h"

#include <cmath>
#include <cstring>
#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace
{
    constexpr double ringSeconds = 5.0;
    constexpr int shortestRingSamples = 8;
    constexpr float shortestDelaySamples = 4.0f;
    constexpr float delayTimeCentreSeconds = 0.167f; // "Delay time" 0.5
    constexpr double delayTimeRampsPerSecond = 10.0; // a tenth of a second
    constexpr float maximumFeedback = 0.95f;
    constexpr int feedbackRampSamples = 100;
    constexpr double proportionalGainPerSecond = 10.0;
    constexpr double derivativeGainPerSecond = 5.0;

    // Limits of the controller's output u; the head moves 1 / (1 + u)
    // samples per sample for u >= 0 and 1 - u samples otherwise.
    constexpr double largestControl = 30.0;   // 1/31 of normal speed
    constexpr double smallestControl = -10.0; // 11 times normal speed

    // Both channels' tape samples, read in double precision.
    using Doubles = double __attribute__ ((vector_size (16)));

    // Four successive samples of one channel.
    using Floats = float __attribute__ ((vector_size (16)));

    inline bool isNegativeZero (float v) noexcept
    {
        return v == 0.0f && std::signbit (v);
    }

    inline bool hasNegativeZero (Floats v) noexcept
    {
#if JUCE_USE_SSE_INTRINSICS
        // The sign bits of the lanes that are zeros.
        return _mm_movemask_ps (_mm_and_ps (_mm_cmpeq_ps (v, _mm_setzero_ps()), v)) != 0;
#else
        return isNegativeZero (v[0]) | isNegativeZero (v[1]) | isNegativeZero (v[2]) | isNegativeZero (v[3]);
#endif
    }
}

KVGlitchPitch::KVGlitchPitch() = default;

std::array<double, 4> KVGlitchPitch::lagrangeWeights (double f)
{
    const auto d1 = f - 1.0, d2 = f - 2.0, d3 = f - 3.0;

    // The two divisions by 6 in one instruction.
    const auto outer = Doubles { -d1 * d2 * d3, d1 * d2 } / 6.0;
    return { outer[0], d2 * d3 * 0.5, -d1 * d3 * 0.5, outer[1] };
}

void KVGlitchPitch::prepareToPlay (double newSampleRate, int)
{
    sampleRate = (float) newSampleRate;
    ringLength = juce::jmax (shortestRingSamples, juce::roundToInt (ringSeconds * newSampleRate));

    ring.setSize (2, ringLength);
    ring.clear();

    readPosition = 0.0;
    writeIndex = (int) shortestDelaySamples;

    delayTime.reset (juce::roundToInt (newSampleRate / delayTimeRampsPerSecond));
    delayTime.setCurrentAndTargetValue (shortestDelaySamples);

    feedback.reset (feedbackRampSamples);

    delayTimeRange = juce::NormalisableRange<float> (shortestDelaySamples, (float) ringSeconds * sampleRate);
    delayTimeRange.setSkewForCentre (delayTimeCentreSeconds * sampleRate);

    controller = std::make_unique<SpeedController>();
    controller->kp = proportionalGainPerSecond / newSampleRate;
    controller->kd = derivativeGainPerSecond / newSampleRate;
}

int KVGlitchPitch::getLatencyInSamples() const
{
    return (int) shortestDelaySamples;
}

void KVGlitchPitch::setDelayTime (float value)
{
    delayTimeInput.store (value);
    delayTimeChanged.store (true);
}

void KVGlitchPitch::setFeedback (float value)
{
    feedbackInput.store (value);
    feedbackChanged.store (true);
}

void KVGlitchPitch::applyPendingSettings()
{
    // At sample rates with a fraction of a hertz the longest time could pass
    // the ring by half a sample; the head can hold at most the whole ring.
    // A plain load first: the exchange locks the bus, and settings rarely change.
    if (delayTimeChanged.load (std::memory_order_relaxed) && delayTimeChanged.exchange (false))
        delayTime.setTargetValue (juce::jmin ((float) ringLength, delayTimeRange.convertFrom0to1 (delayTimeInput.load())));

    if (feedbackChanged.load (std::memory_order_relaxed) && feedbackChanged.exchange (false))
        feedback.setTargetValue (maximumFeedback * feedbackInput.load());
}

void KVGlitchPitch::snapToTargets()
{
    if (controller == nullptr)
        return;

    applyPendingSettings();

    const auto target = delayTime.getTargetValue();
    delayTime.setCurrentAndTargetValue (target);

    readPosition = std::fmod ((double) writeIndex - (double) target, (double) ringLength);

    if (readPosition < 0.0)
        readPosition += ringLength;

    controller->previousError = 0.0;
}

void KVGlitchPitch::processBlock (juce::AudioBuffer<float>& buffer)
{
    NoDenormals noDenormals;

    if (controller == nullptr)
        return;

    applyPendingSettings();

    const auto firstWritten = writeIndex;
    processTape (buffer);

    // Without feedback nothing written comes round again: what is on the
    // tape is heard once and gone.
    if (feedback.getCurrentValue() != 0.0f || feedback.isSmoothing())
        flushSilentEchoes (firstWritten, buffer.getNumSamples());
}

void KVGlitchPitch::flushSilentEchoes (int firstWritten, int numWritten)
{
    // The block's writes, echoes included, in at most two runs: once all of
    // them have decayed to silence they are wiped, and the repeats end there
    // instead of going on far below hearing until they underflow
    // (SilenceFlush).
    const auto count = juce::jmin (numWritten, ringLength);
    const auto first = juce::jmin (count, ringLength - firstWritten);
    const auto latest = Ring::wrap (firstWritten + count - 1, ringLength);

    const auto isSilent = [] (const float* run, int length) {
        const auto range = juce::FloatVectorOperations::findMinAndMax (run, length);
        return range.getStart() >= -SilenceFlush::level && range.getEnd() <= SilenceFlush::level;
    };

    for (int c = 0; c < ring.getNumChannels(); ++c)
    {
        auto* tape = ring.getWritePointer (c);

        // A block that still sounds nearly always shows it in its latest write.
        if (count <= 0 || std::abs (tape[latest]) > SilenceFlush::level)
            continue;

        if (isSilent (tape + firstWritten, first) && isSilent (tape, count - first))
        {
            juce::FloatVectorOperations::clear (tape + firstWritten, first);
            juce::FloatVectorOperations::clear (tape, count - first);
        }
    }
}

void KVGlitchPitch::processTape (juce::AudioBuffer<float>& buffer)
{
    auto& control = *controller;
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());
    const auto length = (double) ringLength;

    float* tapes[2] = { ring.getWritePointer (0), ring.getWritePointer (1) };
    float* samples[2] = { numChannels > 0 ? buffer.getWritePointer (0) : nullptr,
                          numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    // On target and holding on a whole sample, the head moves by exactly one
    // sample per sample: the block is a fixed delay. (With a fraction, the
    // steps could round it where the head crosses a power of two.)
    const auto head = (int) readPosition;
    const auto firstMeasured = (writeIndex <= readPosition ? writeIndex + ringLength : writeIndex) - head;
    const auto holding = ! delayTime.isSmoothing() && control.previousError == 0.0 && readPosition == (double) head
                         && (double) delayTime.getTargetValue() - firstMeasured == 0.0;

    if (holding)
    {
        processHolding (tapes, samples, numChannels, numSamples);
        return;
    }

    // The controller's step depends only on the last two errors, and while
    // the target holds the head chatters between two measured delays around
    // it: the steps of the last few pairs of errors are kept, which keeps
    // the step's divisions off the sample-to-sample path of the head.
    constexpr int keptSteps = 4;
    constexpr auto none = std::numeric_limits<double>::quiet_NaN(); // equal to no error
    double keptError[keptSteps] = { none, none, none, none }, keptPreviousError[keptSteps] = { none, none, none, none };
    double keptStep[keptSteps] = {};
    int nextKept = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto fb = feedback.getNextValue();

        // Third-order Lagrange read through four ring samples, oldest first,
        // both channels' tapes side by side.
        const auto n = (int) readPosition; // the head is never negative: truncation is floor
        const auto f = readPosition - n;
        auto i1 = n + 1, i2 = n + 2, i3 = n + 3;

        if (i3 >= ringLength)
        {
            i1 %= ringLength;
            i2 %= ringLength;
            i3 %= ringLength;
        }

        const auto weights = lagrangeWeights (f);
        const auto tapePair = [&] (int index) { return Doubles { tapes[0][index], tapes[1][index] }; };
        const auto read = tapePair (n) * weights[0] + f * (tapePair (i1) * weights[1] + tapePair (i2) * weights[2] + tapePair (i3) * weights[3]);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto y = (float) read[c];
            tapes[c][writeIndex] = samples[c][i] + fb * y;
            samples[c][i] = y;
        }

        // The delay is measured from the slot just written: with the head on
        // whole samples and no error it reads exactly t samples back. A head
        // on that very slot reads it before it is overwritten: a full ring.
        const auto written = writeIndex;
        writeIndex = writeIndex + 1 < ringLength ? writeIndex + 1 : 0;

        const auto target = (double) delayTime.getNextValue();
        const auto measured = (written <= readPosition ? written + ringLength : written) - n;

        const auto error = target - measured;

        auto kept = 0;

        while (kept < keptSteps && (error != keptError[kept] || control.previousError != keptPreviousError[kept]))
            ++kept;

        if (kept == keptSteps)
        {
            kept = nextKept;
            nextKept = (nextKept + 1) % keptSteps;
            keptError[kept] = error;
            keptPreviousError[kept] = control.previousError;

            auto u = control.kp * error + control.kd * (error - control.previousError);

            if (u > largestControl)
                u = largestControl;
            else if (u < smallestControl)
                u = smallestControl;

            // Slower down to 1/31 of normal speed, faster up to 11 times; on
            // target and holding, u is exactly 0 and the step exactly 1.
            const auto ratio = u >= 0.0 ? 1.0 + u : 1.0 / (1.0 - u);
            keptStep[kept] = 1.0 / ratio;
        }

        control.previousError = error;

        // fmod for a sum below twice the length, done by one subtraction.
        readPosition += keptStep[kept];

        if (readPosition >= length)
            readPosition -= length;
    }
}

void KVGlitchPitch::processHolding (float* const* tapes, float* const* samples, int numChannels, int numSamples)
{
    // The read arithmetic stays that of a moving head, at fraction 0.
    const auto n0 = (int) readPosition;
    const auto f = 0.0;
    const auto weights = lagrangeWeights (f);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* tape = tapes[c];
        auto* x = samples[c];
        auto smoothed = feedback;
        auto n = n0, w = writeIndex;

        const auto step = [&] (int i, float fb) {
            // s * 1 + 0 * (...) is s itself unless s is -0, whose sign the
            // whole sum decides (+0 plus either zero stays +0), so silence
            // takes the vector path too.
            auto y = tape[n];

            if (isNegativeZero (y))
            {
                const auto i1 = (n + 1) % ringLength, i2 = (n + 2) % ringLength, i3 = (n + 3) % ringLength;
                y = (float) (tape[n] * weights[0] + f * (tape[i1] * weights[1] + tape[i2] * weights[2] + tape[i3] * weights[3]));
            }

            tape[w] = x[i] + fb * y;
            x[i] = y;
            n = n + 1 < ringLength ? n + 1 : 0;
            w = w + 1 < ringLength ? w + 1 : 0;
        };

        int i = 0;

        for (; i < numSamples && smoothed.isSmoothing(); ++i)
            step (i, smoothed.getNextValue());

        // Steady feedback: four samples at a time between the ring's ends.
        // The head reads at least four samples behind the writes (or on the
        // slot about to be written), so no write lands on a read of the same
        // four.
        const auto fb = smoothed.getTargetValue();

        while (i < numSamples)
        {
            const auto end = i + juce::jmin (numSamples - i, ringLength - n, ringLength - w);

            for (; i + 4 <= end; i += 4)
            {
                Floats y, input;
                std::memcpy (&y, tape + n, sizeof (y));

                if (hasNegativeZero (y))
                {
                    for (int j = 0; j < 4; ++j)
                        step (i + j, fb);

                    continue;
                }

                std::memcpy (&input, x + i, sizeof (input));
                const Floats written = input + fb * y;
                std::memcpy (tape + w, &written, sizeof (written));
                std::memcpy (x + i, &y, sizeof (y));
                n += 4;
                w += 4;
            }

            for (; i < end; ++i)
                step (i, fb);

            n = n < ringLength ? n : 0;
            w = w < ringLength ? w : 0;
        }
    }

    for (int i = 0; i < numSamples && feedback.isSmoothing(); ++i)
        feedback.getNextValue();

    writeIndex = Ring::wrap (writeIndex + numSamples, ringLength);
    readPosition = (double) Ring::wrap (n0 + numSamples, ringLength);
}
