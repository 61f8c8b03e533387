#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KVProcessor;

// Placeholder: the framework's generic editor until the deck is built.
class KVEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit KVEditor (KVProcessor& processor);
};
