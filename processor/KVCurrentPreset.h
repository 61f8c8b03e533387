#pragma once

#include <juce_events/juce_events.h>

#include "presets/KVPresetFormat.h"

// The preset shown on the deck: a category and a name, changed and read as
// one. The editor changes it on the message thread, a host restore may replace
// it on any thread and the host's autosave may read it from a worker thread;
// the audio thread never touches it. Listeners hear of a change on the
// message thread: at once when it is made there, so that the deck's label
// never lags a preset chosen on the deck.
class KVCurrentPreset : public juce::ChangeBroadcaster
{
public:
    struct Pair
    {
        juce::String currentPresetCategory;
        juce::String currentPresetName;
    };

    Pair get() const;

    // Notifies the listeners when the pair differs from the one held.
    void set (const juce::String& category, const juce::String& name);

private:
    mutable juce::CriticalSection lock;
    Pair pair { {}, KVPresetFormat::defaultPresetName };
};
