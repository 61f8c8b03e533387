#pragma once

#include <algorithm>

// Positions and copies in a ring of `length` samples, shared by the delays,
// the look-ahead record and the power crossfade's dry path. A copy wraps at
// most once, so it is at most two contiguous pieces.
namespace Ring
{
    // A position at most one ring length below 0, brought into 0 .. length - 1.
    inline int wrap (int position, int length) noexcept
    {
        if (position < 0)
            position += length;

        // Mostly in range already: no division then.
        return position < length ? position : position % length;
    }

    // Copies count samples into the ring from position on.
    inline void write (float* ring, int length, int position, const float* source, int count) noexcept
    {
        const auto start = wrap (position, length);
        const auto first = std::min (length - start, count);
        std::copy (source, source + first, ring + start);
        std::copy (source + first, source + count, ring);
    }

    // Copies count samples out of the ring from position on.
    inline void read (const float* ring, int length, int position, float* destination, int count) noexcept
    {
        const auto start = wrap (position, length);
        const auto first = std::min (length - start, count);
        std::copy (ring + start, ring + start + first, destination);
        std::copy (ring, ring + (count - first), destination + first);
    }
}
