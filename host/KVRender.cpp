/*
 * Renders an input file offline through a fresh KVProcessor: it checks the paths, opens and vets
 * the input, runs the setup callbacks, prepares the processor, and feeds fixed-size stereo blocks
 * while a play head reports playback from sample 0. Output is delayed by the reported latency, so
 * the first latency samples are dropped and silence is fed past the input's end until as many
 * samples are written as the input holds. Peak and RMS per channel go into the report, and the
 * writer is closed before the temporary output is moved into place.
 */
#include "KVRender.h"

#include "KVInputFile.h"
#include "KVTemporaryOutput.h"

#include "processor/KVProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <filesystem>

namespace KVRender
{
    namespace
    {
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
                // Tempo is fixed at 120 bpm whatever the input.
                info.setBpm (120.0);
                return info;
            }

            // Advanced by render after each block, so it gives the start of the next one.
            juce::int64 position = 0;

        private:
            double sampleRate;
        };

        bool isSameFile (const juce::File& a, const juce::File& b)
        {
            if (a == b)
                return true;

            // Any error, as for an output that does not exist yet, counts as not the same file.
            std::error_code error;
            const auto same = std::filesystem::equivalent (a.getFullPathName().toStdString(),
                                                           b.getFullPathName().toStdString(), error);
            return ! error && same;
        }

        juce::Result checkOutput (const Options& options)
        {
            const auto& in = options.input;
            const auto& out = options.output;

            // Refused before the input is opened, so a render never writes over its own source.
            if (isSameFile (in, out))
                return juce::Result::fail ("output file is the input file: " + out.getFullPathName());

            if (out.isDirectory())
                return juce::Result::fail ("output path is a folder: " + out.getFullPathName());

            if (! out.getParentDirectory().isDirectory())
                return juce::Result::fail ("output folder does not exist: " + out.getParentDirectory().getFullPathName());

            return juce::Result::ok();
        }

        int wavBitDepthFor (const juce::AudioFormatReader& reader)
        {
            // Float input is written as 32-bit; integer widths round up, 12 to 16, 20 to 24 and 32
            // to 32.
            if (reader.usesFloatingPointData)
                return 32;

            for (auto bits : { 8, 16, 24 })
                if ((int) reader.bitsPerSample <= bits)
                    return bits;

            return 32;
        }
    }

    //==============================================================================
    juce::Result setParameterByName (juce::AudioProcessor& processor, const juce::String& name, float normalisedValue)
    {
        // Written so that NaN fails too, as every comparison with NaN is false.
        if (! (normalisedValue >= 0.0f && normalisedValue <= 1.0f))
            return juce::Result::fail ("value for \"" + name + "\" must lie between 0 and 1 (normalised)");

        juce::AudioProcessorParameter* match = nullptr;

        // Exact names first, the last match winning among duplicates; the case-insensitive pass
        // runs only if none matched.
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (256) == name)
                match = parameter;

        if (match == nullptr)
            for (auto* parameter : processor.getParameters())
                if (parameter->getName (256).equalsIgnoreCase (name))
                    match = parameter;

        if (match == nullptr)
            return juce::Result::fail ("unknown parameter \"" + name + "\"");

        match->setValueNotifyingHost (normalisedValue);
        return juce::Result::ok();
    }

    //==============================================================================
    juce::Result render (const Options& options, Report& report, const Progress& progress)
    {
        // A default-constructed File stands for an option left unset.
        if (options.input == juce::File() || options.output == juce::File())
            return juce::Result::fail ("no input or output file given");

        // A block size of zero would never advance the loop; above maxBlockSize is refused.
        if (options.blockSize < 1 || options.blockSize > maxBlockSize)
            return juce::Result::fail ("block size out of range");

        // The output first: a FLAC input is decoded in full as it is opened.
        if (auto checked = checkOutput (options); checked.failed())
            return checked;

        InputFile input;

        if (auto opened = input.open (options.input); opened.failed())
            return opened;

        auto* reader = input.getReader();

        // The processing buffer always has two channels; a mono file fills both.
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return juce::Result::fail (options.input.getFileName() + " has " + juce::String (reader->numChannels)
                                       + " channels; only mono and stereo files can be processed");

        const auto sampleRate = reader->sampleRate;

        // Written so that a NaN rate fails too.
        if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
            return juce::Result::fail (options.input.getFileName() + " has an unusable sample rate: " + juce::String (sampleRate));

        const auto length = reader->lengthInSamples;
        const auto blockSize = options.blockSize;

        KVProcessor processor;
        PlayingHead playHead (sampleRate);
        processor.setPlayHead (&playHead);

        // Setups run before prepareToPlay, so their changes are in place for the first block; the
        // first failure stops the render.
        for (auto& setup : options.setups)
            if (auto result = setup (processor); result.failed())
                return result;

        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        report = {};
        report.sampleRate = sampleRate;
        // Always stereo out, whatever the input.
        report.numChannels = 2;
        report.bitsPerSample = wavBitDepthFor (*reader);
        // Read after prepareToPlay, where a processor may set its latency.
        report.latencySamples = processor.getLatencySamples();

        // Written next to the output and moved into place only when complete.
        TemporaryOutput output (options.output);
        {
            std::unique_ptr<juce::AudioFormatWriter> writer;

            if (auto created = output.createWriter (sampleRate, report.bitsPerSample, writer); created.failed())
                return created;

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            double sumSquares[2] {};
            juce::int64 readPosition = 0;
            juce::int64 written = 0;
            // Output samples still to drop to cancel the processor's delay.
            auto toSkip = (juce::int64) report.latencySamples;

            // The input runs on with silence for as long as the latency, so the
            // delayed output covers the whole input.
            while (written < length)
            {
                buffer.clear();
                // Zero once the input is used up, so tail blocks stay the silence left by clear().
                const auto toRead = (int) juce::jlimit ((juce::int64) 0, (juce::int64) blockSize, length - readPosition);

                if (auto read = input.read (buffer, toRead, readPosition); read.failed())
                    return read;

                readPosition += toRead;

                processor.processBlock (buffer, midi);
                // The play head counts whole blocks, tail blocks included.
                playHead.position += blockSize;

                // With latency 100 and blocks of 64, the first block writes nothing and the second
                // skips 36 and writes 28.
                const auto skipHere = (int) juce::jmin (toSkip, (juce::int64) blockSize);
                toSkip -= skipHere;
                // Never beyond the input's length, so the last block may write only part of
                // itself.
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

                    // Any NaN or infinity spoils the running sums, so one test per block catches
                    // it before the block is written.
                    if (! std::isfinite (sumSquares[0] + sumSquares[1]))
                        return juce::Result::fail ("the processed audio is not finite (NaN or infinite) at "
                                                   + juce::String (sampleRate) + " Hz; nothing was written");

                    // Starts at skipHere so the dropped latency samples never reach the file.
                    if (! writer->writeFromAudioSampleBuffer (buffer, skipHere, toWrite))
                        return output.getWriteFailure();

                    written += toWrite;
                }

                // Called after every block, including those that write nothing while latency is
                // skipped.
                if (progress)
                    progress (written, length);
            }

            report.numSamples = written;

            for (int c = 0; c < 2; ++c)
                report.rms[c] = written > 0 ? (float) std::sqrt (sumSquares[c] / (double) written) : 0.0f;
        }

        // The processor outlives playHead, which is declared after it, so the pointer is cleared
        // first.
        processor.setPlayHead (nullptr);
        return output.moveIntoPlace();
    }
}
