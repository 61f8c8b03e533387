#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "parameters/KVParameterId.h"

#include <iterator>

// What makes bytes, a tree or a file a preset. The processor that applies
// presets, the editor that saves and loads them, the manager that lists them
// and the offline host all go by these rules.
class KVPresetFormat
{
public:
    // A preset holds every parameter but "Power", so applying one always
    // switches the deck on; a tree with more or fewer children is no preset.
    static constexpr int numChildren = 17;
    static_assert (numChildren == (int) std::size (KVParameterId::all) - 1);

    // The preset outside every category, shown by this name.
    static constexpr const char* defaultPresetName = "DEFAULT";

    // The category of the files in the user's preset folder.
    static constexpr const char* userCategory = "USER PRESETS";

    static constexpr const char* fileWildcard = "*.kvpreset";
    static constexpr const char* fileExtension = fileWildcard + 1; // ".kvpreset"

    // The tree a preset stream holds, or an invalid tree when it holds none.
    // Bytes after the tree are left unread.
    static juce::ValueTree readPresetTree (juce::InputStream& stream);

    static bool holdsPreset (const juce::MemoryBlock& data);

    // Writes a parameter state's tree as a preset stream.
    static void writePreset (const juce::ValueTree& parameterState, juce::OutputStream& stream);

    // A preset file's name as the menu lists it.
    static juce::String presetNameOf (const juce::File& file);

private:
    KVPresetFormat() = delete;
};
