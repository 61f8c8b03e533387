#pragma once

#include "host/KVRenderOptions.h"

#include <string>

// The offline host's preset options: a factory or user preset by category and
// name, a preset file, and the list of presets.
//
// A name is printed and taken in an escaped form that keeps it on one line
// whatever its file's name holds: a backslash is written "\\", and a control
// character or a byte that is not part of valid UTF-8 "\xHH" (its byte in
// hexadecimal, for each byte of the character). Any other backslash stands for
// itself, so a plain name is its own escaped form.
namespace KVRender
{
    // "CATEGORY/NAME" as the preset menu shows it ("BASS/808 BASS DIRT",
    // "USER PRESETS/MY TAPE"), escaped as listed, or "DEFAULT".
    juce::Result addPresetSetup (Options& options, const juce::String& categoryAndName);

    // A preset file anywhere on disk, read the way the preset folder's files are.
    juce::Result addPresetFileSetup (Options& options, const juce::File& file);

    // One line per preset, "CATEGORY/NAME", in menu order; "DEFAULT" first.
    // The user presets are those now in the user preset folder.
    juce::String listPresets();

    // Makes the run print listPresets() instead of rendering.
    juce::Result addListPresetsCommand (Options& options);

    // A name's bytes in the escaped form, and back.
    juce::String escapePresetName (const std::string& bytes);
    std::string unescapePresetName (const juce::String& escaped);
}
