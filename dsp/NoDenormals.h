#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

// Flush-to-zero and denormals-are-zero for a scope, restored on leaving it,
// as juce::ScopedNoDenormals sets them. Writing the control register stalls
// the floating-point pipeline; when both flags are already set (the processor
// sets them around every stage, and many hosts keep them set on their audio
// threads) a read replaces both writes.
class NoDenormals
{
public:
#if JUCE_USE_SSE_INTRINSICS
    NoDenormals() noexcept
        : saved (_mm_getcsr())
    {
        if (! alreadySet())
            _mm_setcsr (saved | flushToZeroAndDenormalsAreZero);
    }

    ~NoDenormals() noexcept
    {
        if (! alreadySet())
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int flushToZeroAndDenormalsAreZero = 0x8040;

    bool alreadySet() const noexcept
    {
        return (saved & flushToZeroAndDenormalsAreZero) == flushToZeroAndDenormalsAreZero;
    }

    const unsigned int saved;
#else
    NoDenormals() noexcept = default;

private:
    juce::ScopedNoDenormals noDenormals;
#endif

    JUCE_DECLARE_NON_COPYABLE (NoDenormals)
};
