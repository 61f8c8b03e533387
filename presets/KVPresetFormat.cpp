/*
 * Reads, tests and writes presets as serialised juce::ValueTree data, and derives a preset file's
 * menu name.
 */
#include "KVPresetFormat.h"

#include "parameters/KVParameterTree.h"

juce::ValueTree KVPresetFormat::readPresetTree (juce::InputStream& stream)
{
    auto tree = juce::ValueTree::readFromStream (stream);

    // Only the count decides: the root's and the children's types play no part.
    if (tree.getNumChildren() != numChildren)
        return {};

    return tree;
}

bool KVPresetFormat::holdsPreset (const juce::MemoryBlock& data)
{
    // Reads the block in place, without an internal copy.
    juce::MemoryInputStream stream (data, false);
    return readPresetTree (stream).isValid();
}

void KVPresetFormat::writePreset (const juce::ValueTree& parameterState, juce::OutputStream& stream)
{
    auto tree = parameterState.createCopy();
    // Drops Power from the copy, leaving the 17 children that readPresetTree() requires.
    tree.removeChild (tree.getChildWithProperty (KVParameterTree::idProperty, KVParameterId::POWER), nullptr);
    tree.writeToStream (stream);
}

juce::String KVPresetFormat::presetNameOf (const juce::File& file)
{
    // For example, "warm tape.kvpreset" is listed as "WARM TAPE".
    return file.getFileNameWithoutExtension().toUpperCase();
}
