#include "SideChain.h"

namespace SideChain
{
    void takeLinkedLevel (const juce::AudioBuffer<float>& block, float* level, float* scratch, int numSamples)
    {
#if JUCE_USE_SSE_INTRINSICS
        // The framework's abs, abs and max in one pass rather than three
        // calls. Its vector steps cover four at a time from the start and
        // take the left only where it is larger (the SSE max: a NaN or an
        // equal pair gives the right); its scalar steps cover the last
        // numSamples % 4 with jmax. NaN and signed zeros come out as there.
        juce::ignoreUnused (scratch);
        const auto* left = block.getReadPointer (0);
        const auto* right = block.getReadPointer (1);
        const auto whole = numSamples & ~3;

        for (int i = 0; i < whole; ++i)
        {
            const auto l = std::abs (left[i]), r = std::abs (right[i]);
            level[i] = l > r ? l : r;
        }

        for (int i = whole; i < numSamples; ++i)
            level[i] = juce::jmax (std::abs (left[i]), std::abs (right[i]));
#else
        using FVO = juce::FloatVectorOperations;

        FVO::abs (level, block.getReadPointer (0), numSamples);
        FVO::abs (scratch, block.getReadPointer (1), numSamples);
        FVO::max (level, level, scratch, numSamples);
#endif
    }

    float decibelsToGain (float decibels) noexcept
    {
        // The framework's float power of ten, 10^(dB * 0.05) above -100 dB,
        // taken as a double exponential: about half the cost, and rounded to
        // the same float but for the rare last bit of the float power's own
        // rounding error.
        constexpr double ln10 = 2.302585092994045684;
        return decibels > -100.0f ? (float) std::exp ((double) (decibels * 0.05f) * ln10) : 0.0f;
    }

    void toGains (float* values, int numSamples, float makeupDb)
    {
        // The reduction mostly repeats (steady levels, no reduction at all):
        // convert only what changed.
        auto lastReduction = values[0];
        auto lastGain = decibelsToGain (lastReduction + makeupDb);

        for (int i = 0; i < numSamples; ++i)
        {
            if (values[i] != lastReduction)
            {
                lastReduction = values[i];
                lastGain = decibelsToGain (lastReduction + makeupDb);
            }

            values[i] = lastGain;
        }
    }
}
