/*
 * Keeps category and name under one lock so they are read and replaced together; set notifies only
 * on a real change, after releasing the lock.
 */
#include "KVCurrentPreset.h"

KVCurrentPreset::Pair KVCurrentPreset::get() const
{
    const juce::ScopedLock sl (lock);
    return pair;
}

void KVCurrentPreset::set (const juce::String& category, const juce::String& name)
{
    {
        const juce::ScopedLock sl (lock);

        if (pair.currentPresetCategory == category && pair.currentPresetName == name)
            return;

        pair = { category, name };
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
        sendSynchronousChangeMessage();
    else
        sendChangeMessage();
}
