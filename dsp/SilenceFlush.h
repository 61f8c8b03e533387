#pragma once

#include <type_traits>

// Silent input has to end in digital silence, which hosts detect. With
// flush-to-zero on, a recursive filter whose change per sample underflows
// stops decaying: a low corner, whose step is a small fraction of its state,
// stalls near 1e-35 and stays there for good. So a filter or a delay line
// that holds nothing above -200 dBFS any more is set to an exact 0, once per
// block, by the stage that owns it.
namespace SilenceFlush
{
    inline constexpr float level = 1.0e-10f; // -200 dBFS

    // Clears one filter's states where all of them lie within +-level, and
    // leaves them as they are otherwise: a single state can pass near 0 while
    // the filter still rings. On floats, or lane by lane on vectors of floats
    // (a channel per lane).
    template <typename State, typename... States>
    inline void flush (State& first, States&... others) noexcept
    {
        if constexpr (std::is_same_v<State, float>)
        {
            const auto within = [] (float s) { return s >= -level && s <= level; };

            if ((within (first) && ... && within (others)))
            {
                first = 0.0f;
                ((others = 0.0f), ...);
            }
        }
        else
        {
            const State zero {}, lower = zero - level, upper = zero + level;
            const auto within = [&] (State s) { return (s >= lower) & (s <= upper); };
            const auto silent = (within (first) & ... & within (others));
            first = silent ? zero : first;
            ((others = silent ? zero : others), ...);
        }
    }
}
