/*
 * Turns the offline host's command-line arguments into an Options value. Each flag is looked up in
 * a static option table, and its apply callback does one of three things: it changes a field,
 * queues a Setup step that later runs against the processor, or sets a command that runs instead
 * of rendering. parseArguments walks the arguments once, in order, so the queued setups keep
 * command-line order. Positional arguments are collected and checked only after every option has
 * been applied. usage builds the help text from the same table and from KVParameterId::all, so a
 * new table entry shows up in the help with no other change.
 */
#include "KVRenderOptions.h"

#include "KVDemoLoop.h"
#include "KVRender.h"
#include "KVRenderPresets.h"

#include "processor/KVProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace KVRender
{
    namespace
    {
        // Accepts only text that strtod consumes whole after trimming and that is finite: "0.5"
        // passes, while "0.5x", "" and "inf" fail. value may already be overwritten when false is
        // returned.
        bool parseNumber (const juce::String& text, double& value)
        {
            const auto trimmed = text.trim();

            if (trimmed.isEmpty())
                return false;

            char* end = nullptr;
            value = std::strtod (trimmed.toRawUTF8(), &end);
            return end != nullptr && *end == '\0' && std::isfinite (value);
        }

        // Splits at the last '=', so the name, not the value, may hold one: "A=B=0.3" gives the
        // name "A=B" and the value 0.3. An index of -1 (no '=') or 0 (empty name) is refused.
        juce::Result parseSetting (Options& options, const juce::String& setting)
        {
            const auto equals = setting.lastIndexOfChar ('=');

            if (equals <= 0)
                return juce::Result::fail ("--set expects \"Name=value\", got \"" + setting + "\"");

            const auto name = setting.substring (0, equals).trim();
            const auto valueText = setting.substring (equals + 1);
            double value = 0.0;

            // The name is matched against the known ids ignoring case, before the value is looked
            // at, so an unknown name is reported even when its value is also bad.
            if (std::none_of (std::begin (KVParameterId::all), std::end (KVParameterId::all),
                              [&] (const char* id) { return name.equalsIgnoreCase (id); }))
                return juce::Result::fail ("unknown parameter \"" + name + "\" (see --help)");

            if (! parseNumber (valueText, value))
                return juce::Result::fail ("value for \"" + name + "\" is not a number: \"" + valueText + "\"");

            // Both ends are allowed: 0 and 1 pass, 1.0001 fails.
            if (value < 0.0 || value > 1.0)
                return juce::Result::fail ("value for \"" + name + "\" must lie between 0 and 1 (normalised), got " + valueText.trim());

            // The name is kept as typed. setParameterByName resolves it only when the setups run
            // on a built processor, after all parsing is done.
            options.setups.push_back ([name, value] (KVProcessor& processor) {
                return setParameterByName (processor, name, (float) value);
            });

            return juce::Result::ok();
        }

        // A trailing "/" names a folder; juce::File would drop it silently.
        juce::Result parseFile (const juce::String& text, const juce::String& what, juce::File& file)
        {
            // An empty path is refused here because getChildFile("") would yield the working
            // directory itself.
            if (text.isEmpty())
                return juce::Result::fail (what + " is empty");

            if (text.endsWithChar ('/'))
                return juce::Result::fail (what + " ends in \"/\", so it names a folder: " + text);

            // A relative path resolves against the current working directory; an absolute one is
            // kept as it is.
            file = juce::File::getCurrentWorkingDirectory().getChildFile (text);
            return juce::Result::ok();
        }

        juce::Result parseBlockSize (Options& options, const juce::String& text)
        {
            double value = 0.0;

            // The value must be integral and within range before the cast: "512" passes, while
            // "0", "1.5" and "65537" fail because maxBlockSize is 65536.
            if (! parseNumber (text, value) || value != std::floor (value) || value < 1.0 || value > maxBlockSize)
                return juce::Result::fail ("block size must be a whole number from 1 to " + juce::String (maxBlockSize) + ", got \"" + text + "\"");

            options.blockSize = (int) value;
            return juce::Result::ok();
        }
    }

    //==============================================================================
    const std::vector<Option>& optionTable()
    {
        // Built once on first use. Its order is the order of the help lines, and its names are
        // what parseArguments matches exactly.
        static const std::vector<Option> table {
            { "--set", "\"Name=value\"", "set a parameter by its name to a normalised value from 0 to 1 (repeatable)",
              [] (Options& o, const juce::String& v) { return parseSetting (o, v); } },
            { "--block-size", "N", "samples per processing block (default 512)",
              [] (Options& o, const juce::String& v) { return parseBlockSize (o, v); } },
            { "--make-demo-signal", "FILE", "write the built-in demo loop (44.1 kHz, 24 bit) to FILE and exit",
              [] (Options& o, const juce::String& v) {
                  juce::File file;
                  const auto parsed = parseFile (v, "--make-demo-signal's file", file);
                  // The command is set even if the path was refused; the failure returned stops
                  // parseArguments at once.
                  o.command = [file] { return writeDemoSignal (file); };
                  return parsed;
              } },
            { "--preset", "CATEGORY/NAME", "apply a factory or user preset, or DEFAULT (options apply in order)",
              [] (Options& o, const juce::String& v) { return addPresetSetup (o, v); } },
            { "--preset-file", "PATH", "apply a preset file",
              [] (Options& o, const juce::String& v) {
                  juce::File file;
                  const auto parsed = parseFile (v, "--preset-file's path", file);
                  // A setup is queued only for an acceptable path; otherwise the path error is
                  // passed on.
                  return parsed.wasOk() ? addPresetFileSetup (o, file) : parsed;
              } },
            { "--list-presets", {}, "list the presets as CATEGORY/NAME, one a line, and exit (see \"preset names\")", [] (Options& o, const juce::String&) { return addListPresetsCommand (o); } },
            { "--help", {}, "show this help", [] (Options& o, const juce::String&) { o.showHelp = true; return juce::Result::ok(); } },
        };

        return table;
    }

    juce::Result parseArguments (const juce::StringArray& args, Options& options)
    {
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // Anything not starting with '-', and a lone "-", count as file names.
            if (! arg.startsWith ("-") || arg == "-")
            {
                positional.add (arg);
                continue;
            }

            // "--name=value" is accepted as well as "--name value".
            auto name = arg;
            juce::String value;
            auto hasInlineValue = false;

            // Only long options take an inline value. "--set=A=0.3" splits at the first '=' into
            // "--set" and "A=0.3", while "-h=x" stays whole and is reported as unknown.
            if (arg.startsWith ("--") && arg.containsChar ('='))
            {
                name = arg.upToFirstOccurrenceOf ("=", false, false);
                value = arg.fromFirstOccurrenceOf ("=", false, false);
                hasInlineValue = true;
            }

            if (name == "-h")
                name = "--help";

            const Option* option = nullptr;

            for (auto& candidate : optionTable())
                if (candidate.name == name)
                    option = &candidate;

            if (option == nullptr)
                return juce::Result::fail ("unknown option " + name + " (see --help)");

            // The next argument is taken as the value even if it starts with '-', so "--block-size
            // -1" reaches parseBlockSize and fails there.
            if (option->valueName.isNotEmpty() && ! hasInlineValue)
            {
                if (i + 1 >= args.size())
                    return juce::Result::fail (name + " needs a value: " + name + " " + option->valueName);

                value = args[++i];
            }
            else if (option->valueName.isEmpty() && hasInlineValue)
            {
                return juce::Result::fail (name + " takes no value");
            }

            // Options apply at once and in order, so the first bad one ends parsing and later ones
            // are not seen.
            const auto result = option->apply (options, value);

            if (result.failed())
                return result;
        }

        // Help and commands need no files, and a positional argument given with them is an error.
        if (options.showHelp || options.command)
            return positional.isEmpty() ? juce::Result::ok() : juce::Result::fail ("unexpected argument " + positional[0]);

        // With three or more positionals, the first extra one, positional[2], is named.
        if (positional.size() != 2)
            return juce::Result::fail (positional.size() < 2 ? "expected an input and an output file (see --help)"
                                                             : "unexpected argument " + positional[2]);

        if (auto parsed = parseFile (positional[0], "the input path", options.input); parsed.failed())
            return parsed;

        if (auto parsed = parseFile (positional[1], "the output path", options.output); parsed.failed())
            return parsed;

        // Checked on the resolved path, after parseFile has refused names ending in '/'.
        if (! options.output.hasFileExtension (".wav"))
            return juce::Result::fail ("output file must be a .wav file: " + options.output.getFullPathName());

        return juce::Result::ok();
    }

    juce::String usage()
    {
        juce::String text;
        text << "usage: kalvorine-render [options] INPUT OUTPUT.wav\n"
             << "Runs Kalvorine over an audio file (WAV, AIFF or FLAC) and writes a WAV file\n"
             << "with the same sample rate and bit depth, aligned with the input.\n\noptions:\n";

        for (auto& option : optionTable())
        {
            // The option name and its value name are padded to 28 characters so that the help
            // texts form one column. A longer left part is not cut; it pushes its help further
            // right.
            auto left = "  " + option.name + (option.valueName.isNotEmpty() ? " " + option.valueName : juce::String());
            text << left.paddedRight (' ', 28) << " " << option.help << "\n";
        }

        text << "\nparameters:";

        // Ids are quoted and comma-separated. The first is recognised by pointer equality with
        // all[0], which opens the list with a space instead of a comma.
        for (auto* id : KVParameterId::all)
            text << (id == KVParameterId::all[0] ? " \"" : ", \"") << id << "\"";

        return text << "\n\npreset names:\n"
                    << "  --list-presets prints each name on one line, as --preset takes it: a backslash\n"
                    << "  as \\\\, a control character or a byte that is not UTF-8 as \\xHH (each byte in\n"
                    << "  hexadecimal). Any other backslash stands for itself.\n"
                    << "\nexit status:\n"
                    << "  0  done\n"
                    << "  1  the run failed: an input that cannot be read, an output that cannot be\n"
                    << "     written, an unknown preset...; any existing output is left as it was\n"
                    << "  2  the command line is wrong: an unknown option or parameter, a missing or\n"
                    << "     malformed value, a missing or extra file, an output not named *.wav,\n"
                    << "     a file path ending in \"/\"\n"
                    << "  A signal that ends the run removes the unfinished output file first; the\n"
                    << "  status is then 128 + the signal's number, as the shell shows it.\n";
    }
}
