#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A preset as the menu lists it: a name and the bytes of its preset stream.
class KVPreset
{
public:
    explicit KVPreset (const juce::String& presetName);
    virtual ~KVPreset();

    // A new stream over the preset's bytes, owned by the caller. It stays valid
    // after the preset itself is gone.
    virtual std::unique_ptr<juce::InputStream> getDataStream() = 0;

    juce::String name;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPreset)
};
