#pragma once

// Silent input has to end in digital silence, which hosts detect. With
// flush-to-zero on, a recursive filter whose change per sample underflows
// stops decaying: a low corner, whose step is a small fraction of its state,
// stalls near 1e-35 and stays there for good. So a filter or a delay line
// that holds nothing above -200 dBFS any more is set to an exact 0, once per
// block, by the stage that owns it.
namespace SilenceFlush
{
    inline constexpr float level = 1.0e-10f; // -200 dBFS

    // Clears one filter's states, vectors of floats with a channel per lane,
    // in the lanes where all of them lie within +-level; a lane where any
    // state lies outside keeps them all, as a single state can pass near 0
    // while the filter still rings.
    template <typename Vector, typename... Vectors>
    inline void flush (Vector& first, Vectors&... others) noexcept
    {
        const Vector zero {}, lower = zero - level, upper = zero + level;
        const auto within = [&] (Vector s) { return (s >= lower) & (s <= upper); };
        const auto silent = (within (first) & ... & within (others));
        first = silent ? zero : first;
        ((others = silent ? zero : others), ...);
    }
}
