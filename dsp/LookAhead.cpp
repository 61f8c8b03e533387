#include "LookAhead.h"

#include "Ring.h"

#include <juce_core/juce_core.h>

void LookAhead::prepare (int lookAheadSamples, int newBlockSize)
{
    blockSize = newBlockSize;
    delaySamples = lookAheadSamples;
    buffer.assign ((size_t) (delaySamples + blockSize), 0.0f);
    writePosition = 0;
    lastPushed = 0;
    valuesWithoutReduction = (int) buffer.size();
}

void LookAhead::pushGains (const float* values, int count, bool anyReduction)
{
    const auto ringLength = (int) buffer.size();
    jassert (count <= blockSize);

    // Over a ring of ±0 only, ±0 may stay in place of ±0: no dip or gain
    // worked out from the ring tells the two zeros apart.
    if (anyReduction || ! holdsNoReduction())
        Ring::write (buffer.data(), ringLength, writePosition, values, count);

    writePosition = Ring::wrap (writePosition + count, ringLength);
    lastPushed = count;
    valuesWithoutReduction = anyReduction ? 0 : juce::jmin (ringLength, valuesWithoutReduction + count);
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
    int i = Ring::wrap (writePosition - 1, ringLength);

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
    Ring::read (buffer.data(), (int) buffer.size(), writePosition - count - delaySamples, destination, count);
}
