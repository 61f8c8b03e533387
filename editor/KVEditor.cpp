#include "KVEditor.h"
#include "processor/KVProcessor.h"

KVEditor::KVEditor (KVProcessor& p) : juce::GenericAudioProcessorEditor (p) {}
