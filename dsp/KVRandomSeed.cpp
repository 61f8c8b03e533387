/*
 * Seeds each generator randomly, or after useFixedSeeds from a shared counter whose atomic
 * increment gives each call its own next seed.
 */
#include "KVRandomSeed.h"

#include <atomic>

namespace
{
    std::atomic<bool> fixedSeeds { false };
    std::atomic<juce::int64> nextSeed { 0 };
}

void KVRandomSeed::apply (juce::Random& random)
{
    if (fixedSeeds.load())
        random.setSeed (nextSeed.fetch_add (1));
    else
        random.setSeedRandomly();
}

void KVRandomSeed::useFixedSeeds (juce::int64 firstSeed)
{
    nextSeed.store (firstSeed);
    fixedSeeds.store (true);
}
