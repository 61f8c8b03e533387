// Feeds arbitrary bytes down the path a user preset file takes: read as the
// preset manager reads a file, then applied to a processor. Besides crashes,
// hangs and runaway allocations, any parameter left non-finite or out of its
// range counts as a failure.
#include "FuzzSupport.h"
#include "presets/KVPresetManager.h"

#include <cstdint>

namespace
{
    KVProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor = &kvfuzz::createProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream file (data, size, false);
    const auto bytes = KVPresetManager::readUserPresetData (file);

    juce::MemoryInputStream stream (bytes, false);
    processor->readStateInformation (&stream);

    kvfuzz::checkedParameterValues (*processor);
    return 0;
}
