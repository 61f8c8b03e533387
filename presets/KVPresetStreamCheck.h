#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Decides whether bytes from outside (a user preset file) may be handed to the
// framework's value-tree reader. That reader trusts its input: a corrupt count
// makes it reserve or allocate up to gigabytes, or loop billions of times, and
// deep nesting recurses without limit. This walks the bytes the way the reader
// will, without building anything, and refuses such streams and those it
// calls corrupt. Non-finite doubles are refused too, and so is any parameter
// value that is not a number.
class KVPresetStreamCheck
{
public:
    // Far larger than any preset (under 1 KiB); a larger file is not a preset.
    static constexpr size_t maxPresetBytes = 64 * 1024;

    // Trees and arrays nested deeper than this are not presets (they use two).
    static constexpr int maxNestingDepth = 16;

    static bool isSafeToRead (const void* data, size_t size);

private:
    KVPresetStreamCheck() = delete;
};
