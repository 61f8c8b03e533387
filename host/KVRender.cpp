#include "KVRender.h"
#include "KVRenderPresets.h"

#include "processor/KVProcessor.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace KVRender
{
namespace
{
    constexpr int maxBlockSize = 65536;
    constexpr double demoSampleRate = 44100.0;
    constexpr int demoBitsPerSample = 24;

    juce::Result fail (const juce::String& message) { return juce::Result::fail (message); }

    // The transport of a host that plays the file from its start.
    class PlayingHead : public juce::AudioPlayHead
    {
    public:
        explicit PlayingHead (double rate) : sampleRate (rate) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setTimeInSamples (position);
            info.setTimeInSeconds ((double) position / sampleRate);
            info.setBpm (120.0);
            return info;
        }

        juce::int64 position = 0;

    private:
        double sampleRate;
    };

    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return false;

        char* end = nullptr;
        value = std::strtod (trimmed.toRawUTF8(), &end);
        return end != nullptr && *end == '\0' && std::isfinite (value);
    }

    juce::Result parseSetting (Options& options, const juce::String& setting)
    {
        const auto equals = setting.lastIndexOfChar ('=');

        if (equals <= 0)
            return fail ("--set expects \"Name=value\", got \"" + setting + "\"");

        const auto name = setting.substring (0, equals).trim();
        const auto valueText = setting.substring (equals + 1);
        double value = 0.0;

        if (! parseNumber (valueText, value))
            return fail ("value for \"" + name + "\" is not a number: \"" + valueText + "\"");

        if (value < 0.0 || value > 1.0)
            return fail ("value for \"" + name + "\" must lie between 0 and 1 (normalised), got " + valueText.trim());

        options.setups.push_back ([name, value] (KVProcessor& processor)
        {
            return setParameterByName (processor, name, (float) value);
        });

        return juce::Result::ok();
    }

    juce::Result parseBlockSize (Options& options, const juce::String& text)
    {
        double value = 0.0;

        if (! parseNumber (text, value) || value != std::floor (value) || value < 1.0 || value > maxBlockSize)
            return fail ("block size must be a whole number from 1 to " + juce::String (maxBlockSize) + ", got \"" + text + "\"");

        options.blockSize = (int) value;
        return juce::Result::ok();
    }

    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        std::error_code error;
        const auto same = std::filesystem::equivalent (a.getFullPathName().toStdString(),
                                                       b.getFullPathName().toStdString(), error);
        return ! error && same;
    }

    juce::Result checkFiles (const Options& options)
    {
        const auto& in = options.input;
        const auto& out = options.output;

        if (in == juce::File())
            return fail ("no input file given");

        if (out == juce::File())
            return fail ("no output file given");

        if (! in.existsAsFile())
            return fail ("input file does not exist: " + in.getFullPathName());

        if (isSameFile (in, out))
            return fail ("output file is the input file: " + out.getFullPathName());

        if (out.isDirectory())
            return fail ("output path is a folder: " + out.getFullPathName());

        if (! out.getParentDirectory().isDirectory())
            return fail ("output folder does not exist: " + out.getParentDirectory().getFullPathName());

        if (! out.hasFileExtension (".wav"))
            return fail ("output file must be a .wav file: " + out.getFullPathName());

        return juce::Result::ok();
    }

    // The input file's bytes, noting when a reader asks for more than is left.
    // WAV and AIFF readers take the length from the header and fill whatever
    // the file lacks with silence; as they read the samples in place, a short
    // read means the file is cut short. (A FLAC decoder reads ahead, so there
    // a short read is normal.)
    class WatchedFileStream : public juce::FileInputStream
    {
    public:
        using juce::FileInputStream::FileInputStream;

        int read (void* destination, int numBytes) override
        {
            const auto got = juce::FileInputStream::read (destination, numBytes);
            readPastEnd = readPastEnd || got < numBytes;
            return got;
        }

        bool readPastEnd = false;
    };

    struct Input
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        WatchedFileStream* stream = nullptr; // owned by the reader
        bool readsInPlace = false;

        bool isCutShort() const { return readsInPlace && stream->readPastEnd; }
    };

    // As juce::AudioFormatManager::createReaderFor (file), through a watched stream.
    Input openInput (juce::AudioFormatManager& formats, const juce::File& file)
    {
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat (i);

            if (! format->canHandleFile (file))
                continue;

            auto* stream = new WatchedFileStream (file);

            if (auto* reader = format->createReaderFor (stream, true))
            {
                stream->readPastEnd = false; // parsing the header looks past the last chunk
                const auto inPlace = dynamic_cast<juce::WavAudioFormat*> (format) != nullptr
                                     || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;
                return { std::unique_ptr<juce::AudioFormatReader> (reader), stream, inPlace };
            }
        }

        return {};
    }

    // A temporary file next to the target, moved into place when complete and
    // removed however the run ends: on return, and on an interrupt (Ctrl-C,
    // kill, a closed terminal), after which the process still ends by that
    // signal, as the shell expects. The handler only unlinks a path prepared
    // beforehand and raises the signal again, both async-signal-safe. One at a
    // time per process; signals that were ignored (a background job's SIGINT)
    // stay ignored.
    class TemporaryOutput
    {
    public:
        explicit TemporaryOutput (const juce::File& target) : file (target)
        {
            const auto path = file.getFile().getFullPathName();
            const auto bytes = path.getNumBytesAsUTF8();
            jassert (pathToRemove[0] == 0);

            if (bytes >= sizeof (pathToRemove))
                return;

            std::memcpy (pathToRemove, path.toRawUTF8(), bytes + 1);

            for (size_t i = 0; i < std::size (signals); ++i)
            {
                struct sigaction action {};
                action.sa_handler = removeAndRaise;
                sigemptyset (&action.sa_mask);
                action.sa_flags = (int) SA_RESETHAND;

                installed[i] = ::sigaction (signals[i], nullptr, &previous[i]) == 0
                               && previous[i].sa_handler != SIG_IGN
                               && ::sigaction (signals[i], &action, nullptr) == 0;
            }
        }

        ~TemporaryOutput()
        {
            file.deleteTemporaryFile();

            for (size_t i = 0; i < std::size (signals); ++i)
                if (installed[i])
                    ::sigaction (signals[i], &previous[i], nullptr);

            pathToRemove[0] = 0;
        }

        juce::TemporaryFile file;

    private:
        static void removeAndRaise (int signal)
        {
            ::unlink (pathToRemove);
            ::raise (signal); // the default action, restored on entry, ends the process
        }

        static constexpr int signals[] = { SIGINT, SIGTERM, SIGHUP };
        static inline char pathToRemove[4096] {};
        struct sigaction previous[std::size (signals)] {};
        bool installed[std::size (signals)] {};

        JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
    };

    int wavBitDepthFor (const juce::AudioFormatReader& reader)
    {
        if (reader.usesFloatingPointData)
            return 32;

        for (auto bits : { 8, 16, 24 })
            if ((int) reader.bitsPerSample <= bits)
                return bits;

        return 32;
    }

    //==========================================================================
    // Demo signal: two bars of a loop at 120 bpm, repeated twice.
    float noteFrequency (int midiNote)
    {
        return 440.0f * std::pow (2.0f, (float) (midiNote - 69) / 12.0f);
    }

    // A band-limited sawtooth from a few harmonics, so nothing aliases.
    float softSaw (double phase, float frequency, double sampleRate)
    {
        float sum = 0.0f;
        const auto nyquist = (float) (sampleRate * 0.5);

        for (int k = 1; k <= 12 && (float) k * frequency < nyquist * 0.9f; ++k)
            sum += std::sin ((float) (juce::MathConstants<double>::twoPi * k * phase)) / (float) k;

        return sum * 0.5f;
    }

    void addKick (juce::AudioBuffer<float>& out, int start, double sampleRate)
    {
        const auto length = juce::jmin (out.getNumSamples() - start, (int) (0.4 * sampleRate));
        double phase = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const auto t = (double) i / sampleRate;
            const auto frequency = 45.0 + 90.0 * std::exp (-t / 0.035);
            phase += frequency / sampleRate;
            const auto v = 0.9f * (float) (std::sin (juce::MathConstants<double>::twoPi * phase) * std::exp (-t / 0.12));

            for (int c = 0; c < 2; ++c)
                out.addSample (c, start + i, v);
        }
    }

    void addNoiseHit (juce::AudioBuffer<float>& out, int start, double sampleRate, juce::Random& random,
                      float amplitude, double decaySeconds, float highPass, float toneHz, float pan)
    {
        const auto length = juce::jmin (out.getNumSamples() - start, (int) (decaySeconds * 6.0 * sampleRate));
        float previous = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            const auto t = (double) i / sampleRate;
            const auto white = random.nextFloat() * 2.0f - 1.0f;
            const auto bright = white - highPass * previous; // crude high-pass
            previous = white;
            const auto tone = toneHz > 0.0f ? 0.5f * std::sin ((float) (juce::MathConstants<double>::twoPi * toneHz * t)) : 0.0f;
            const auto v = amplitude * (float) std::exp (-t / decaySeconds) * (bright + tone);
            out.addSample (0, start + i, v * (1.0f - pan));
            out.addSample (1, start + i, v * (1.0f + pan));
        }
    }

    void addNote (juce::AudioBuffer<float>& out, int start, int length, int midiNote, float amplitude,
                  double sampleRate, bool saw, float detuneCents)
    {
        length = juce::jmin (length, out.getNumSamples() - start);
        const auto f = noteFrequency (midiNote);
        const float detune[2] = { std::pow (2.0f, -detuneCents / 1200.0f), std::pow (2.0f, detuneCents / 1200.0f) };
        const auto attack = 0.01 * sampleRate;
        const auto release = 0.08 * sampleRate;

        for (int c = 0; c < 2; ++c)
        {
            const auto fc = f * detune[c];

            for (int i = 0; i < length; ++i)
            {
                const auto phase = fc * (double) i / sampleRate;
                auto env = juce::jmin (1.0, (double) i / attack, (double) (length - i) / release);
                env *= 0.6 + 0.4 * std::exp (-(double) i / (0.5 * sampleRate));
                const auto v = saw ? softSaw (phase, fc, sampleRate)
                                   : std::sin ((float) (juce::MathConstants<double>::twoPi * phase))
                                         + 0.3f * std::sin ((float) (2.0 * juce::MathConstants<double>::twoPi * phase));
                out.addSample (c, start + i, amplitude * (float) env * v);
            }
        }
    }
}

//==============================================================================
const std::vector<Option>& optionTable()
{
    static const std::vector<Option> table {
        { "--set", "\"Name=value\"", "set a parameter by its name to a normalised value from 0 to 1 (repeatable)",
          [] (Options& o, const juce::String& v) { return parseSetting (o, v); } },
        { "--block-size", "N", "samples per processing block (default 512)",
          [] (Options& o, const juce::String& v) { return parseBlockSize (o, v); } },
        { "--make-demo-signal", "FILE", "write the built-in demo loop (44.1 kHz, 24 bit) to FILE and exit",
          [] (Options& o, const juce::String& v)
          {
              const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (v);
              o.command = [file] { return writeDemoSignal (file); };
              return juce::Result::ok();
          } },
        { "--preset", "CATEGORY/NAME", "apply a factory or user preset, or DEFAULT (options apply in order)",
          [] (Options& o, const juce::String& v) { return addPresetSetup (o, v); } },
        { "--preset-file", "PATH", "apply a preset file",
          [] (Options& o, const juce::String& v)
          {
              return addPresetFileSetup (o, juce::File::getCurrentWorkingDirectory().getChildFile (v));
          } },
        { "--list-presets", {}, "list the presets as CATEGORY/NAME and exit",
          [] (Options& o, const juce::String&) { return addListPresetsCommand (o); } },
        { "--help", {}, "show this help",
          [] (Options& o, const juce::String&) { o.showHelp = true; return juce::Result::ok(); } },
    };

    return table;
}

juce::Result parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! arg.startsWith ("-") || arg == "-")
        {
            positional.add (arg);
            continue;
        }

        // "--name=value" is accepted as well as "--name value".
        auto name = arg;
        juce::String value;
        auto hasInlineValue = false;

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
            return fail ("unknown option " + name + " (see --help)");

        if (option->valueName.isNotEmpty() && ! hasInlineValue)
        {
            if (i + 1 >= args.size())
                return fail (name + " needs a value: " + name + " " + option->valueName);

            value = args[++i];
        }
        else if (option->valueName.isEmpty() && hasInlineValue)
        {
            return fail (name + " takes no value");
        }

        const auto result = option->apply (options, value);

        if (result.failed())
            return result;
    }

    if (options.showHelp || options.command)
        return positional.isEmpty() ? juce::Result::ok() : fail ("unexpected argument " + positional[0]);

    if (positional.size() != 2)
        return fail (positional.size() < 2 ? "expected an input and an output file (see --help)"
                                           : "unexpected argument " + positional[2]);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[1]);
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
        auto left = "  " + option.name + (option.valueName.isNotEmpty() ? " " + option.valueName : juce::String());
        text << left.paddedRight (' ', 28) << " " << option.help << "\n";
    }

    text << "\nparameters:";

    for (auto* id : KVParameterId::all)
        text << (id == KVParameterId::all[0] ? " \"" : ", \"") << id << "\"";

    return text << "\n";
}

//==============================================================================
juce::Result setParameterByName (juce::AudioProcessor& processor, const juce::String& name, float normalisedValue)
{
    if (! (normalisedValue >= 0.0f && normalisedValue <= 1.0f))
        return fail ("value for \"" + name + "\" must lie between 0 and 1 (normalised)");

    juce::AudioProcessorParameter* match = nullptr;

    for (auto* parameter : processor.getParameters())
        if (parameter->getName (256) == name)
            match = parameter;

    if (match == nullptr)
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (256).equalsIgnoreCase (name))
                match = parameter;

    if (match == nullptr)
        return fail ("unknown parameter \"" + name + "\"");

    match->setValueNotifyingHost (normalisedValue);
    return juce::Result::ok();
}

//==============================================================================
juce::Result render (const Options& options, Report& report, const Progress& progress)
{
    if (auto checked = checkFiles (options); checked.failed())
        return checked;

    if (options.blockSize < 1 || options.blockSize > maxBlockSize)
        return fail ("block size out of range");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto input = openInput (formats, options.input);
    const auto& reader = input.reader;

    if (reader == nullptr)
        return fail ("cannot read " + options.input.getFullPathName() + ": not a WAV, AIFF or FLAC file");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        return fail (options.input.getFileName() + " has " + juce::String (reader->numChannels)
                     + " channels; only mono and stereo files can be processed");

    const auto sampleRate = reader->sampleRate;

    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return fail (options.input.getFileName() + " has an unusable sample rate: " + juce::String (sampleRate));

    const auto length = reader->lengthInSamples;
    const auto blockSize = options.blockSize;

    KVProcessor processor;
    PlayingHead playHead (sampleRate);
    processor.setPlayHead (&playHead);

    for (auto& setup : options.setups)
        if (auto result = setup (processor); result.failed())
            return result;

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    report = {};
    report.sampleRate = sampleRate;
    report.numChannels = 2;
    report.bitsPerSample = wavBitDepthFor (*reader);
    report.latencySamples = processor.getLatencySamples();

    // Written next to the output and moved into place only when complete.
    TemporaryOutput output (options.output);
    auto& temporary = output.file;
    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            return fail ("cannot write to " + options.output.getParentDirectory().getFullPathName());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, 2, report.bitsPerSample, {}, 0));

        if (writer == nullptr)
            return fail ("cannot write a " + juce::String (report.bitsPerSample) + "-bit WAV file at "
                         + juce::String (sampleRate) + " Hz");

        stream.release(); // the writer owns it now

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double sumSquares[2] {};
        juce::int64 readPosition = 0;
        juce::int64 written = 0;
        auto toSkip = (juce::int64) report.latencySamples;

        // The input runs on with silence for as long as the latency, so the
        // delayed output covers the whole input.
        while (written < length)
        {
            buffer.clear();
            const auto toRead = (int) juce::jlimit ((juce::int64) 0, (juce::int64) blockSize, length - readPosition);

            if (toRead > 0 && ! reader->read (&buffer, 0, toRead, readPosition, true, true))
                return fail ("read error in " + options.input.getFullPathName());

            // Stops at the real end of the data, not at the header's word for it.
            if (input.isCutShort())
                return fail (options.input.getFileName() + " is truncated: its header gives " + juce::String (length)
                             + " samples, the data ends before sample " + juce::String (readPosition + toRead));

            readPosition += toRead;

            processor.processBlock (buffer, midi);
            playHead.position += blockSize;

            const auto skipHere = (int) juce::jmin (toSkip, (juce::int64) blockSize);
            toSkip -= skipHere;
            const auto toWrite = (int) juce::jmin ((juce::int64) (blockSize - skipHere), length - written);

            if (toWrite > 0)
            {
                for (int c = 0; c < 2; ++c)
                {
                    const auto* samples = buffer.getReadPointer (c, skipHere);

                    for (int i = 0; i < toWrite; ++i)
                    {
                        report.peak[c] = juce::jmax (report.peak[c], std::abs (samples[i]));
                        sumSquares[c] += (double) samples[i] * samples[i];
                    }
                }

                if (! std::isfinite (sumSquares[0] + sumSquares[1]))
                    return fail ("the processed audio is not finite (NaN or infinite) at "
                                 + juce::String (sampleRate) + " Hz; nothing was written");

                if (! writer->writeFromAudioSampleBuffer (buffer, skipHere, toWrite))
                    return fail ("write error in " + temporary.getFile().getFullPathName());

                written += toWrite;
            }

            if (progress)
                progress (written, length);
        }

        if (! writer->flush())
            return fail ("write error in " + temporary.getFile().getFullPathName());

        report.numSamples = written;

        for (int c = 0; c < 2; ++c)
            report.rms[c] = written > 0 ? (float) std::sqrt (sumSquares[c] / (double) written) : 0.0f;
    }

    processor.setPlayHead (nullptr);

    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot move the result into place at " + options.output.getFullPathName());

    return juce::Result::ok();
}

//==============================================================================
juce::AudioBuffer<float> makeDemoSignal (double sampleRate)
{
    constexpr double beatsPerMinute = 120.0;
    constexpr int bars = 4;
    const auto beat = 60.0 / beatsPerMinute * sampleRate;
    const auto eighth = beat / 2.0;
    const auto total = (int) std::ceil (bars * 4 * beat + 0.5 * sampleRate);

    juce::AudioBuffer<float> out (2, total);
    out.clear();
    juce::Random random (0x4b56); // a fixed loop, the same every time

    // Am - F - C - G, one chord per bar, with the root in the bass.
    const int chords[bars][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 60, 64 }, { 55, 59, 62 } };
    const int roots[bars] = { 45, 41, 48, 43 };

    for (int bar = 0; bar < bars; ++bar)
    {
        const auto barStart = bar * 4 * beat;

        for (int b = 0; b < 4; ++b)
        {
            const auto at = (int) (barStart + b * beat);

            if (b == 0 || b == 2)
                addKick (out, at, sampleRate);
            else
                addNoiseHit (out, at, sampleRate, random, 0.45f, 0.06, 0.3f, 190.0f, 0.0f);
        }

        if (bar % 2 == 1)
            addKick (out, (int) (barStart + 2.5 * beat), sampleRate);

        for (int e = 0; e < 8; ++e)
        {
            const auto at = (int) (barStart + e * eighth);
            addNoiseHit (out, at, sampleRate, random, e % 2 == 0 ? 0.16f : 0.09f, 0.012, 0.95f, 0.0f, e % 2 == 0 ? -0.3f : 0.3f);
            addNote (out, at, (int) (eighth * 0.8), roots[bar] + (e == 7 ? 12 : 0), 0.32f, sampleRate, false, 0.0f);
        }

        for (auto note : chords[bar])
            addNote (out, (int) barStart, (int) (4 * beat * 0.95), note, 0.07f, sampleRate, true, 7.0f);
    }

    const auto peak = out.getMagnitude (0, total);

    if (peak > 0.0f)
        out.applyGain (0.7f / peak); // about -3 dBFS

    return out;
}

juce::Result writeDemoSignal (const juce::File& file)
{
    if (! file.getParentDirectory().isDirectory())
        return fail ("output folder does not exist: " + file.getParentDirectory().getFullPathName());

    const auto signal = makeDemoSignal (demoSampleRate);
    TemporaryOutput output (file);
    auto& temporary = output.file;
    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            return fail ("cannot write to " + file.getParentDirectory().getFullPathName());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), demoSampleRate, 2, demoBitsPerSample, {}, 0));

        if (writer == nullptr)
            return fail ("cannot create a WAV writer");

        stream.release();

        if (! writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()) || ! writer->flush())
            return fail ("write error in " + temporary.getFile().getFullPathName());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot move the result into place at " + file.getFullPathName());

    return juce::Result::ok();
}
}
