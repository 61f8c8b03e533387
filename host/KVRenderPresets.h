#pragma once

#include "host/KVRenderOptions.h"

// The offline host's preset options: a factory or user preset by category and
// name, a preset file, and the list of presets.
namespace KVRender
{
    // "CATEGORY/NAME" as the preset menu shows it ("BASS/808 BASS DIRT",
    // "USER PRESETS/MY TAPE"), or "DEFAULT".
    juce::Result addPresetSetup (Options& options, const juce::String& categoryAndName);

    // A preset file anywhere on disk, read the way the preset folder's files are.
    juce::Result addPresetFileSetup (Options& options, const juce::File& file);

    // One line per preset, "CATEGORY/NAME", in menu order; "DEFAULT" first.
    juce::String listPresets();

    // Makes the run print listPresets() instead of rendering.
    juce::Result addListPresetsCommand (Options& options);
}
