#pragma once

#include <juce_core/juce_core.h>

// Random modulation is seeded randomly, so no two instances wander alike.
// Renders that must be compared bit for bit (refactorings, optimisations)
// ask for a fixed sequence of seeds first; nothing in the plug-in does.
namespace KVRandomSeed
{
    // Seeds a generator that is about to start its random sequence.
    void apply (juce::Random& random);

    // From now on, the generators seeded by apply() take firstSeed,
    // firstSeed + 1, ... in the order they are seeded. For tests and
    // comparison tools only.
    void useFixedSeeds (juce::int64 firstSeed);
}
