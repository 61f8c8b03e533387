#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The demo loop that `make demo` renders through the plug-in.
namespace KVRender
{
    // A short synthesised loop (drums, bass and chords), stereo.
    juce::AudioBuffer<float> makeDemoSignal (double sampleRate);

    // The loop at 44.1 kHz as a 24-bit WAV file.
    juce::Result writeDemoSignal (const juce::File& file);
}
