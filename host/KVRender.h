#pragma once

#include "host/KVRenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The offline host: reads an audio file, runs the processor over it the way a
// host does and writes the result as a WAV file aligned with the input.
namespace KVRender
{
    struct Report
    {
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        int numChannels = 0;
        juce::int64 numSamples = 0;
        int latencySamples = 0;
        float peak[2] {};
        float rms[2] {};
    };

    // Called after each block with the samples written so far and in all.
    using Progress = std::function<void (juce::int64 done, juce::int64 total)>;

    // Renders options.input into options.output. On failure, or when a signal
    // ends the run, the output path is left as it was (see TemporaryOutput).
    // An input that cannot be read whole and right is an error, never
    // silence in the output (see InputFile).
    juce::Result render (const Options& options, Report& report, const Progress& progress = {});

    // Finds a parameter by its name and sets its normalised value, as a host's
    // generic controls would.
    juce::Result setParameterByName (juce::AudioProcessor& processor, const juce::String& name, float normalisedValue);
}
