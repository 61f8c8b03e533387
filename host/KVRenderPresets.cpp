#include "KVRenderPresets.h"

#include "presets/KVPresetFormat.h"
#include "presets/KVPresetManager.h"
#include "processor/KVProcessor.h"

#include <iostream>

namespace KVRender
{
    namespace
    {
        // The processor ignores anything else silently; a command line should say so.
        juce::Result applyPresetData (KVProcessor& processor, const juce::MemoryBlock& data, const juce::String& what)
        {
            if (! KVPresetFormat::holdsPreset (data))
                return juce::Result::fail (what + " is not a Kalvorine preset");

            juce::MemoryInputStream stream (data, false);
            processor.readStateInformation (&stream);
            return juce::Result::ok();
        }
    }

    juce::Result addPresetSetup (Options& options, const juce::String& categoryAndName)
    {
        const auto hasCategory = categoryAndName.containsChar ('/');
        const auto category = hasCategory ? categoryAndName.upToFirstOccurrenceOf ("/", false, false) : juce::String();
        const auto name = hasCategory ? categoryAndName.fromFirstOccurrenceOf ("/", false, false) : categoryAndName;

        if (name.isEmpty())
            return juce::Result::fail ("--preset expects \"CATEGORY/NAME\" or \"DEFAULT\", got \"" + categoryAndName + "\"");

        options.setups.push_back ([category, name, categoryAndName] (KVProcessor& processor) {
            auto* preset = processor.presetManager->getPreset (category, name);

            if (preset == nullptr)
                return juce::Result::fail ("no preset \"" + categoryAndName + "\" (see --list-presets)");

            juce::MemoryBlock data;
            preset->getDataStream()->readIntoMemoryBlock (data);
            return applyPresetData (processor, data, "preset \"" + categoryAndName + "\"");
        });

        return juce::Result::ok();
    }

    juce::Result addPresetFileSetup (Options& options, const juce::File& file)
    {
        options.setups.push_back ([file] (KVProcessor& processor) {
            if (! file.existsAsFile() || ! file.hasReadAccess())
                return juce::Result::fail ("cannot read " + file.getFullPathName());

            return applyPresetData (processor, KVPresetManager::readUserPresetFile (file), file.getFullPathName());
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
        options.command = [] {
            std::cout << listPresets() << std::flush;
            return juce::Result::ok();
        };

        return juce::Result::ok();
    }
}
