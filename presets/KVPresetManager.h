#pragma once

#include <juce_core/juce_core.h>

// Placeholder until the preset manager is built.
class KVPresetManager
{
public:
    KVPresetManager() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPresetManager)
};
