#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Placeholder until the random oscillator is built.
class KVOscillator
{
public:
    KVOscillator() = default;
};
