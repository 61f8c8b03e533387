#include "KVRenderPresets.h"

#include "presets/KVPresetManager.h"
#include "processor/KVProcessor.h"

#include <iostream>

namespace KVRender
{
namespace
{
    constexpr int presetChildCount = 17;

    // The processor ignores anything else silently; a command line should say so.
    juce::Result applyPresetStream (KVProcessor& processor, KVPreset& preset, const juce::String& what)
    {
        juce::MemoryBlock data;
        preset.getDataStream()->readIntoMemoryBlock (data);

        const auto tree = juce::ValueTree::readFromData (data.getData(), data.getSize());

        if (! tree.isValid() || tree.getNumChildren() != presetChildCount)
            return juce::Result::fail (what + " is not a Kalvorine preset");

        auto stream = preset.getDataStream();
        processor.readStateInformation (stream.get());
        return juce::Result::ok();
    }

    // A preset that lives only as long as the setup that applies it.
    class FilePreset : public KVPreset
    {
    public:
        FilePreset (const juce::String& presetName, juce::MemoryBlock presetData)
            : KVPreset (presetName), data (std::move (presetData))
        {
        }

        std::unique_ptr<juce::InputStream> getDataStream() override
        {
            return std::make_unique<juce::MemoryInputStream> (data, false);
        }

    private:
        juce::MemoryBlock data;
    };
}

juce::Result addPresetSetup (Options& options, const juce::String& categoryAndName)
{
    const auto hasCategory = categoryAndName.containsChar ('/');
    const auto category = hasCategory ? categoryAndName.upToFirstOccurrenceOf ("/", false, false) : juce::String();
    const auto name = hasCategory ? categoryAndName.fromFirstOccurrenceOf ("/", false, false) : categoryAndName;

    if (name.isEmpty())
        return juce::Result::fail ("--preset expects \"CATEGORY/NAME\" or \"DEFAULT\", got \"" + categoryAndName + "\"");

    options.setups.push_back ([category, name, categoryAndName] (KVProcessor& processor)
    {
        auto* preset = processor.presetManager->getPreset (category, name);

        if (preset == nullptr)
            return juce::Result::fail ("no preset \"" + categoryAndName + "\" (see --list-presets)");

        return applyPresetStream (processor, *preset, "preset \"" + categoryAndName + "\"");
    });

    return juce::Result::ok();
}

juce::Result addPresetFileSetup (Options& options, const juce::File& file)
{
    options.setups.push_back ([file] (KVProcessor& processor)
    {
        if (! file.existsAsFile() || ! file.hasReadAccess())
            return juce::Result::fail ("cannot read " + file.getFullPathName());

        FilePreset preset (file.getFileNameWithoutExtension().toUpperCase(),
                           KVPresetManager::readUserPresetFile (file));
        return applyPresetStream (processor, preset, file.getFullPathName());
    });

    return juce::Result::ok();
}

juce::String listPresets()
{
    juce::SharedResourcePointer<KVPresetManager> manager;
    juce::String text;

    text << manager->getDefaultPreset()->name << "\n";

    for (const auto& [category, presets] : manager->presetsByCategory)
        for (const auto& preset : presets)
            text << category << "/" << preset->name << "\n";

    return text;
}

juce::Result addListPresetsCommand (Options& options)
{
    options.command = []
    {
        std::cout << listPresets() << std::flush;
        return juce::Result::ok();
    };

    return juce::Result::ok();
}
}
