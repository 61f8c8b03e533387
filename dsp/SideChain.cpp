#include "SideChain.h"

namespace SideChain
{
    void takeLinkedLevel (const juce::AudioBuffer<float>& block, float* level, float* scratch, int numSamples)
    {
        using FVO = juce::FloatVectorOperations;

        FVO::abs (level, block.getReadPointer (0), numSamples);
        FVO::abs (scratch, block.getReadPointer (1), numSamples);
        FVO::max (level, level, scratch, numSamples);
    }

    void toGains (float* values, int numSamples, float makeupDb)
    {
        // The reduction mostly repeats (steady levels, no reduction at all):
        // convert only what changed.
        auto lastReduction = values[0];
        auto lastGain = juce::Decibels::decibelsToGain (lastReduction + makeupDb);

        for (int i = 0; i < numSamples; ++i)
        {
            if (values[i] != lastReduction)
            {
                lastReduction = values[i];
                lastGain = juce::Decibels::decibelsToGain (lastReduction + makeupDb);
            }

            values[i] = lastGain;
        }
    }
}
