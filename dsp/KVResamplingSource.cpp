#include "KVResamplingSource.h"

namespace
{
    // Input samples read beyond a block's own, for the interpolation.
    constexpr int readAheadSamples = 3;

    // The read buffer holds a block's input plus at least this much.
    constexpr int bufferMarginSamples = 8;
    constexpr int preparedHeadroomSamples = 32;

    // Ratios this close to 1 neither band-limit nor smooth.
    constexpr double unityTolerance = 0.0001;

    constexpr double lowestCutoffPerRate = 0.001;
    constexpr double filterFlushLevel = 1.0e-8; // below which the filter's tail is cut to 0
}

KVResamplingSource::KVResamplingSource (juce::AudioSource* inputSource, bool deleteInputWhenDeleted, int channels)
    : input (inputSource, deleteInputWhenDeleted),
      numChannels (juce::jmax (1, channels)),
      filterStates ((size_t) numChannels)
{
    jassert (input != nullptr);
    createLowPass (ratio);
}

void KVResamplingSource::setResamplingRatio (double samplesInPerOutputSample)
{
    ratio = juce::jmax (0.0, samplesInPerOutputSample);
    createLowPass (ratio);
}

void KVResamplingSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const auto scaledBlockSize = juce::roundToInt (samplesPerBlockExpected * ratio);
    input->prepareToPlay (scaledBlockSize, sampleRate * ratio);

    // Room for a full block's input plus the interpolation's look-ahead.
    buffer.setSize (numChannels, scaledBlockSize + preparedHeadroomSamples);
    flushBuffers();
}

void KVResamplingSource::flushBuffers()
{
    buffer.clear();
    bufferPos = 0;
    samplesInBuffer = 0;
    subSampleOffset = 0.0;

    for (auto& state : filterStates)
        state = {};
}

void KVResamplingSource::releaseResources()
{
    input->releaseResources();
    buffer.setSize (numChannels, 0);
}

void KVResamplingSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // The longest piece whose input fits the read buffer: at least the
    // prepared block size when the ratio was set before preparing.
    const auto room = (double) (buffer.getNumSamples() - readAheadSamples - bufferMarginSamples) - 0.5;
    const auto longest = room > 0.0 ? (int) juce::jmin ((double) info.numSamples, room / ratio) : 0;

    if (info.numSamples <= longest)
    {
        renderPiece (info);
        return;
    }

    if (longest <= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    for (int start = 0; start < info.numSamples; start += longest)
        renderPiece ({ info.buffer, info.startSample + start, juce::jmin (longest, info.numSamples - start) });
}

void KVResamplingSource::renderPiece (const juce::AudioSourceChannelInfo& info)
{
    const auto samplesNeeded = juce::roundToInt (info.numSamples * ratio) + readAheadSamples;
    const auto bufferSize = buffer.getNumSamples();
    jassert (samplesNeeded + bufferMarginSamples <= bufferSize);

    bufferPos %= bufferSize;
    auto endOfBufferPos = bufferPos + samplesInBuffer;
    const auto channelsToProcess = juce::jmin (numChannels, info.buffer->getNumChannels());

    while (samplesNeeded > samplesInBuffer)
    {
        endOfBufferPos %= bufferSize;
        const auto numToDo = juce::jmin (samplesNeeded - samplesInBuffer, bufferSize - endOfBufferPos);

        input->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, endOfBufferPos, numToDo));

        // Down-sampling: band-limit before decimating.
        if (ratio > 1.0 + unityTolerance)
            for (int c = 0; c < channelsToProcess; ++c)
                applyFilter (buffer.getWritePointer (c, endOfBufferPos), numToDo, filterStates[(size_t) c]);

        samplesInBuffer += numToDo;
        endOfBufferPos += numToDo;
    }

    // Every channel walks the same read positions; each starts from the
    // block's initial position and the state is committed once.
    auto finalPos = bufferPos;
    auto finalInBuffer = samplesInBuffer;
    auto finalOffset = subSampleOffset;

    for (int c = 0; c < channelsToProcess; ++c)
    {
        const auto* src = buffer.getReadPointer (c);
        auto* dest = info.buffer->getWritePointer (c, info.startSample);
        auto pos = bufferPos;
        auto inBuffer = samplesInBuffer;
        auto offset = subSampleOffset;
        auto nextPos = (pos + 1) % bufferSize;

        for (int i = 0; i < info.numSamples; ++i)
        {
            const auto alpha = (float) offset;
            dest[i] = src[pos] + alpha * (src[nextPos] - src[pos]);
            offset += ratio;

            while (offset >= 1.0)
            {
                if (++pos >= bufferSize)
                    pos = 0;

                --inBuffer;
                nextPos = (pos + 1) % bufferSize;
                offset -= 1.0;
            }
        }

        finalPos = pos;
        finalInBuffer = inBuffer;
        finalOffset = offset;
    }

    if (channelsToProcess == 0)
    {
        // Nothing to write, but the input must still be consumed in step.
        for (int i = 0; i < info.numSamples; ++i)
        {
            finalOffset += ratio;

            while (finalOffset >= 1.0)
            {
                if (++finalPos >= bufferSize)
                    finalPos = 0;

                --finalInBuffer;
                finalOffset -= 1.0;
            }
        }
    }

    bufferPos = finalPos;
    samplesInBuffer = finalInBuffer;
    subSampleOffset = finalOffset;

    if (ratio < 1.0 - unityTolerance)
    {
        // Up-sampling: smooth the interpolation's images afterwards.
        for (int c = 0; c < channelsToProcess; ++c)
            applyFilter (info.buffer->getWritePointer (c, info.startSample), info.numSamples, filterStates[(size_t) c]);
    }
    else if (ratio <= 1.0 + unityTolerance && info.numSamples > 0)
    {
        // The filter is idle near unity; keep its history current so that a
        // later ratio change starts without a step.
        for (int c = 0; c < channelsToProcess; ++c)
        {
            const auto* end = info.buffer->getReadPointer (c, info.startSample + info.numSamples - 1);
            auto& state = filterStates[(size_t) c];

            if (info.numSamples > 1)
            {
                state.y2 = state.x2 = *(end - 1);
            }
            else
            {
                state.y2 = state.y1;
                state.x2 = state.x1;
            }

            state.y1 = state.x1 = *end;
        }
    }
}

void KVResamplingSource::createLowPass (double frequencyRatio)
{
    // Second-order Butterworth at half the lower of the two rates.
    const auto proportionalRate = frequencyRatio > 1.0 ? 0.5 / frequencyRatio : 0.5 * frequencyRatio;
    const auto n = 1.0 / std::tan (juce::MathConstants<double>::pi * juce::jmax (lowestCutoffPerRate, proportionalRate));
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * n + nSquared);

    coefficients[0] = c1;
    coefficients[1] = c1 * 2.0;
    coefficients[2] = c1;
    coefficients[3] = c1 * 2.0 * (1.0 - nSquared);
    coefficients[4] = c1 * (1.0 - juce::MathConstants<double>::sqrt2 * n + nSquared);
}

void KVResamplingSource::applyFilter (float* samples, int num, FilterState& state) const noexcept
{
    for (int i = 0; i < num; ++i)
    {
        const double in = samples[i];
        auto out = coefficients[0] * in + coefficients[1] * state.x1 + coefficients[2] * state.x2
                   - coefficients[3] * state.y1 - coefficients[4] * state.y2;

        // Flush the decaying tail before it turns denormal.
        if (! (out < -filterFlushLevel || out > filterFlushLevel))
            out = 0.0;

        state.x2 = state.x1;
        state.x1 = in;
        state.y2 = state.y1;
        state.y1 = out;
        samples[i] = (float) out;
    }
}
