#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

class KVProcessor;

// The offline host: reads an audio file, runs the processor over it the way a
// host does and writes the result as a WAV file aligned with the input.
namespace KVRender
{
    // A step applied to the freshly built processor before it is prepared
    // (a parameter setting, a preset). Steps run in command-line order, so a
    // later one overrides an earlier one.
    using Setup = std::function<juce::Result (KVProcessor&)>;

    struct Options
    {
        juce::File input;
        juce::File output;
        int blockSize = 512;
        std::vector<Setup> setups;

        // Set by options that do something else than render (writing the demo
        // signal, listing presets...): run instead of rendering.
        std::function<juce::Result()> command;

        bool showHelp = false;
    };

    // One command-line option. `valueName` empty means the option takes no
    // value. New options join the table in optionTable().
    struct Option
    {
        juce::String name;
        juce::String valueName;
        juce::String help;
        std::function<juce::Result (Options&, const juce::String& value)> apply;
    };

    const std::vector<Option>& optionTable();

    // Arguments without the program name. Positional arguments are the input
    // and output files.
    juce::Result parseArguments (const juce::StringArray& args, Options& options);

    juce::String usage();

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
    // interrupts the run, nothing is left at the output path that was not there
    // before. A WAV or AIFF file that holds less than its header gives is an
    // error, found where its data ends.
    juce::Result render (const Options& options, Report& report, const Progress& progress = {});

    // Finds a parameter by its name and sets its normalised value, as a host's
    // generic controls would.
    juce::Result setParameterByName (juce::AudioProcessor& processor, const juce::String& name, float normalisedValue);

    // A short synthesised loop (drums, bass and chords), stereo.
    juce::AudioBuffer<float> makeDemoSignal (double sampleRate);
    juce::Result writeDemoSignal (const juce::File& file);
}
