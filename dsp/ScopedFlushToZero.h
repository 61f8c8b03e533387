#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

// Denormals off for a scope, as juce::ScopedNoDenormals does it. On x86 it is
// inline and writes the control register only when the mode is not set yet:
// each write stalls the floating-point pipeline, and a stage inside the
// processor or the tape model finds the mode set already.
class ScopedFlushToZero
{
public:
#if JUCE_USE_SSE_INTRINSICS
    ScopedFlushToZero() noexcept
        : saved (_mm_getcsr())
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved | flushBits);
    }

    ~ScopedFlushToZero() noexcept
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // flush to zero, denormals are zero
    const unsigned int saved;
#else
    ScopedFlushToZero() noexcept = default;

private:
    juce::ScopedNoDenormals noDenormals;
#endif

    JUCE_DECLARE_NON_COPYABLE (ScopedFlushToZero)
};
