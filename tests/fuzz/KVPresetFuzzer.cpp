// Feeds arbitrary bytes down the path a user preset file takes: read as the
// preset manager reads a file, then applied to a processor. Besides crashes,
// hangs and runaway allocations, any parameter left non-finite or out of its
// range counts as a failure.
#include "presets/KVPresetManager.h"
#include "processor/KVProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
    // Never destroyed (the process ends without tearing JUCE down), but kept
    // reachable so the leak check at exit stays quiet.
    juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;
    KVProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The manager scans the user preset folder: keep the real one out of it.
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("kalvorine-fuzz-home", "", false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    processor = new KVProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream file (data, size, false);
    const auto bytes = KVPresetManager::readUserPresetData (file);

    juce::MemoryInputStream stream (bytes, false);
    processor->readStateInformation (&stream);

    for (auto* parameter : processor->getParameters())
    {
        const auto value = parameter->getValue();

        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            std::abort();
    }

    return 0;
}
