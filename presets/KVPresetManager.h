#pragma once

#include <juce_core/juce_core.h>

#include "presets/KVPreset.h"

#include <map>
#include <memory>
#include <vector>

// Category order of the preset menu: natural order, "USER PRESETS" always last.
struct CategoryOrder
{
    bool operator() (const juce::String& a, const juce::String& b) const;
};

// The process-wide preset catalogue: the embedded factory presets by category,
// the user presets found in the preset folder, and the default preset. Shared
// by every processor through juce::SharedResourcePointer; message thread only.
class KVPresetManager
{
public:
    using ResourceLookup = const char* (*) (const char* resourceName, int& dataSizeInBytes);

    KVPresetManager();
    ~KVPresetManager();

    // The user preset folder (computed only; neither created nor checked).
    juce::File getPresetFolder() const;

    // Replaces the "USER PRESETS" category with the files now in the folder.
    void scanUserPresets();

    // Names of a category's presets in menu order; an unknown category is
    // added, empty.
    juce::StringArray getPresets (const juce::String& category);

    // The preset of that category with exactly that name, or nullptr. An empty
    // category with the name "DEFAULT" gives the default preset.
    KVPreset* getPreset (const juce::String& category, const juce::String& name);

    // The embedded default preset; never null, lives until the process ends.
    KVPreset* getDefaultPreset() const;

    // Appends a catalogue's presets to a category, in the catalogue's order.
    void registerFactoryCategory (int count,
                                  const juce::String& category,
                                  const char* const* namedResourceList,
                                  const char* const* originalFilenames,
                                  ResourceLookup getNamedResource);

    // Reads a user preset file's bytes. Anything that cannot be a preset (a
    // file far larger than any preset, or bytes that are unsafe to parse)
    // gives an empty block, which the processor ignores like an unreadable file.
    static juce::MemoryBlock readUserPresetData (juce::InputStream& input);

    // Reads a user preset file as above. Only a regular file (or a link to
    // one) is read: a FIFO, socket or device gives an empty block at once,
    // like an unreadable file, because opening or reading it could wait for
    // ever on the thread that asked.
    static juce::MemoryBlock readUserPresetFile (const juce::File& file);

    std::map<juce::String, std::vector<std::unique_ptr<KVPreset>>, CategoryOrder> presetsByCategory;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPresetManager)
};
