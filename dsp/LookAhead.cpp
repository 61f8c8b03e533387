#include "LookAhead.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

int LookAhead::normalise (int position) const noexcept
{
    const auto ringLength = (int) buffer.size();

    if (position < 0)
        position += ringLength;

    return position % ringLength;
}

void LookAhead::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    delaySamples = (int) ((double) delaySeconds * sampleRate);
    buffer.assign ((size_t) (delaySamples + blockSize), 0.0f);
    writePosition = 0;
    lastPushed = 0;
}

void LookAhead::pushGains (const float* values, int count)
{
    const auto ringLength = (int) buffer.size();
    jassert (count <= blockSize);

    const auto start = normalise (writePosition);
    const auto first = std::min (ringLength - start, count);
    std::copy (values, values + first, buffer.data() + start);
    std::copy (values + first, values + count, buffer.data());

    writePosition = (writePosition + count) % ringLength;
    lastPushed = count;
}

void LookAhead::rampToDips()
{
    if (buffer.empty() || delaySamples <= 0)
        return;

    const auto ringLength = (int) buffer.size();
    const auto length = (float) delaySamples;

    // No reduction is the common case: skip the division, keeping the same signed zero.
    const auto stepFor = [length] (float dip) { return dip == 0.0f ? -dip : -dip / length; };

    float next = 0.0f;
    float step = 0.0f;
    int i = writePosition - 1;

    if (i < 0)
        i += ringLength;

    // Newest first: every value follows the line towards the deepest dip
    // ahead of it unless it is itself at least as deep.
    for (int n = 0; n < lastPushed; ++n)
    {
        const auto v = buffer[(size_t) i];

        if (v > next)
        {
            buffer[(size_t) i] = next;
            next += step;
        }
        else
        {
            step = stepFor (v);
            next = v + step;
        }

        if (--i < 0)
            i = ringLength - 1;
    }

    // The fade may reach into values pushed earlier, at most the look-ahead back.
    for (int n = 0; n < delaySamples; ++n)
    {
        const auto v = buffer[(size_t) i];

        if (! (v > next))
            break;

        buffer[(size_t) i] = next;
        next += step;

        if (--i < 0)
            i = ringLength - 1;
    }
}

void LookAhead::readGains (float* destination, int count)
{
    const auto ringLength = (int) buffer.size();
    const auto start = normalise (writePosition - count - delaySamples);
    const auto first = std::min (ringLength - start, count);

    std::copy (buffer.data() + start, buffer.data() + start + first, destination);
    std::copy (buffer.data(), buffer.data() + (count - first), destination + first);
}
