/*
 * Only stores the name; each subclass decides where the preset's bytes come from.
 */
#include "KVPreset.h"

KVPreset::KVPreset (const juce::String& presetName)
    : name (presetName)
{
}

KVPreset::~KVPreset() = default;
