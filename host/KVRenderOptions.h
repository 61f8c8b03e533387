#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class KVProcessor;

// The offline host's command line: what a run is asked to do.
namespace KVRender
{
    constexpr int maxBlockSize = 65536;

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
}
