// Feeds arbitrary bytes to setStateInformation as a host restoring a project
// would: as the whole block, and again with the declared length fitted to
// the bytes as the framework would write it, so that mutations which change
// the text's length still reach the reader. Besides crashes, hangs and
// runaway allocations, these count as failures: a parameter left non-finite
// or out of range, a block the reader refuses that changes a parameter, a
// block it reads differently from the framework's XML parser, and a saved
// state it cannot read back.
#include "FuzzSupport.h"
#include "processor/KVHostStateReader.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    KVProcessor* processor = nullptr;

    void restore (const void* data, std::size_t size)
    {
        const auto before = kvfuzz::checkedParameterValues (*processor);
        const auto tree = KVHostStateReader::read (data, size);

        processor->setStateInformation (data, (int) size);
        const auto after = kvfuzz::checkedParameterValues (*processor);

        if (! tree.isValid())
        {
            if (after != before)
                kvfuzz::fail ("a refused block changed a parameter");

            return;
        }

        // What the reader takes, the framework's parser reads alike (it is
        // safe on that much).
        const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);

        if (xml == nullptr || ! tree.isEquivalentTo (juce::ValueTree::fromXml (*xml)))
            kvfuzz::fail ("the framework's parser reads an accepted block differently");

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);

        if (! KVHostStateReader::read (saved.getData(), saved.getSize()).isValid())
            kvfuzz::fail ("the saved state cannot be read back");
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    processor = &kvfuzz::createProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > KVHostStateReader::maxStateBytes)
        return 0;

    restore (data, size);

    // The length as the framework writes it: the text up to a final zero.
    if (size > 8)
    {
        std::vector<std::uint8_t> fitted (data, data + size);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (size - 8 - (data[size - 1] == 0 ? 1 : 0)));
        std::memcpy (fitted.data() + 4, &length, 4);
        restore (fitted.data(), fitted.size());
    }

    return 0;
}
