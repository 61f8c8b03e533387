/*
 * Tests the command-line renderer: parseArguments fills Options, then render reads the input file,
 * runs a KVProcessor over it block by block and writes a WAV output. The RenderTest fixture gives
 * each test an empty folder named after the process id. run() maps bare audio and .txt file names
 * into that folder before parsing and rendering. Helpers patch header bytes of written files to
 * make inputs the framework's writers cannot produce. Outputs are compared with inputs only after
 * the power switch's starting fade.
 */
#include "host/KVDemoLoop.h"
#include "host/KVRender.h"
#include "processor/KVProcessor.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    class RenderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Per process: ctest runs the tests side by side.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("kvrender-" + juce::String (::getpid()), {});
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::File write (const juce::String& name, const juce::AudioBuffer<float>& signal,
                          double sampleRate, int bits) const
        {
            const auto file = folder.getChildFile (name);
            // An output stream opened on an existing file writes after its old contents, so a
            // leftover file would otherwise keep stale bytes in front.
            file.deleteFile();
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            auto* format = formats.findFormatForFileExtension (file.getFileExtension());
            auto stream = file.createOutputStream();
            // The stream is released only once the writer exists, since the writer then owns it;
            // when creation fails the unique_ptr still deletes it.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), sampleRate, (unsigned int) signal.getNumChannels(), bits, {}, 0));
            // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
            // void.
            EXPECT_NE (writer, nullptr);

            if (writer != nullptr)
            {
                stream.release();
                // The writer finishes the header when it is destroyed at the end of this block, so
                // the file is complete by the time it is returned.
                writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
            }

            return file;
        }

        static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            // Null when no registered format can read the file; several tests check for that.
            return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
        }

        static juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
        {
            juce::AudioBuffer<float> b ((int) reader.numChannels, (int) reader.lengthInSamples);
            // Reads every frame from the start into a buffer sized from the reader's channel count
            // and length.
            reader.read (&b, 0, b.getNumSamples(), 0, true, true);
            return b;
        }

        juce::Result run (const juce::StringArray& args, KVRender::Report& report) const
        {
            KVRender::Options options;
            juce::StringArray absolute;

            for (auto& a : args)
                absolute.add (a.endsWith (".wav") || a.endsWith (".aiff") || a.endsWith (".flac") || a.endsWith (".txt")
                                  ? folder.getChildFile (a).getFullPathName()
                                  : a);

            // A parse error is returned as it is, and nothing is rendered.
            if (auto parsed = KVRender::parseArguments (absolute, options); parsed.failed())
                return parsed;

            return KVRender::render (options, report);
        }

        juce::File folder;
    };

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        // The block stays empty when the file cannot be read.
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Offset of a chunk's identifier among the first bytes of a RIFF or AIFF file.
    size_t chunkAt (const juce::MemoryBlock& bytes, const char* id)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        // Only the first 256 bytes are searched, where the headers lie, so the same four bytes
        // inside the sample data are never taken for the chunk.
        const auto* end = data + juce::jmin ((size_t) 256, bytes.getSize());
        const auto at = std::search (data, end, id, id + 4);
        EXPECT_NE (at, end) << id;
        return (size_t) (at - data);
    }

    void patch (const juce::File& file, size_t offset, std::initializer_list<juce::uint8> newBytes)
    {
        auto bytes = bytesOf (file);
        // Overwrites bytes in place; the file keeps its size.
        std::copy (newBytes.begin(), newBytes.end(), static_cast<juce::uint8*> (bytes.getData()) + offset);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    int modeOf (const juce::File& file)
    {
        struct stat info
        {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        // Only the permission bits; the file-type bits are masked off.
        return (int) (info.st_mode & 0777);
    }

    // The largest difference between two signals once the power switch's
    // fade from its initial "on" (0.05 s after preparation) is over.
    float differenceAfterTheFade (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& expected, double rate)
    {
        auto worst = 0.0f;

        // Starts just after the fade: at 44100 Hz that is 2205 + 1 = sample 2206.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = (int) (0.05 * rate) + 1; i < expected.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (output.getSample (channel, i) - expected.getSample (channel, i)));

        return worst;
    }

    juce::String errorOfParse (const juce::StringArray& args)
    {
        KVRender::Options options;
        // Empty when parsing succeeds, so an expected message would not be found and the case
        // fails.
        return KVRender::parseArguments (args, options).getErrorMessage();
    }
}

TEST (RenderArguments, BadCommandLinesAreRefusedWithAMessage)
{
    const struct
    {
        juce::StringArray args;
        const char* mentions;
    } cases[] = {
        { { "in.wav" }, "input and an output" },
        { { "a.wav", "b.wav", "c.wav" }, "unexpected argument c.wav" },
        { { "--volume", "3", "a.wav", "b.wav" }, "unknown option --volume" },
        { { "a.wav", "b.wav", "--set" }, "needs a value" },
        { { "--set", "Delay time", "a.wav", "b.wav" }, "Name=value" },
        { { "--set", "=0.4", "a.wav", "b.wav" }, "Name=value" },
        { { "--set", "Delay time=", "a.wav", "b.wav" }, "not a number" },
        { { "--set", "Delay time=0.4x", "a.wav", "b.wav" }, "not a number" },
        { { "--set", "Delay time=nan", "a.wav", "b.wav" }, "not a number" },
        { { "--set", "Delay time=1.01", "a.wav", "b.wav" }, "between 0 and 1" },
        { { "--set", "Delay time=-0.2", "a.wav", "b.wav" }, "between 0 and 1" },
        { { "--block-size", "0", "a.wav", "b.wav" }, "block size" },
        { { "--block-size", "12.5", "a.wav", "b.wav" }, "block size" },
        { { "--help=yes" }, "takes no value" },
        { { "--set", "Tape speed=0.5", "a.wav", "b.wav" }, "unknown parameter \"Tape speed\"" },
        { { "a.wav", "b.aiff" }, "must be a .wav file" },
        { { "a.wav", "sub.wav/" }, "ends in \"/\"" },
        { { "a.wav/", "b.wav" }, "ends in \"/\"" },
        { { "--make-demo-signal", "demo/" }, "ends in \"/\"" },
        { { "--preset-file", "x.kvpreset/", "a.wav", "b.wav" }, "ends in \"/\"" },
    };

    for (auto& c : cases)
        EXPECT_TRUE (errorOfParse (c.args).contains (c.mentions)) << c.args.joinIntoString (" ") << " -> " << errorOfParse (c.args);
}

TEST (RenderArguments, OptionsAndFilesAreTaken)
{
    KVRender::Options options;
    // Options may come before, between and after the file names, in both the spaced and the "="
    // form.
    const auto result = KVRender::parseArguments ({ "--set", "Delay time=0.4", "in.flac", "--block-size=64",
                                                    "--set=Dirt=1", "out.wav" },
                                                  options);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (options.blockSize, 64);
    EXPECT_EQ (options.setups.size(), 2u);
    EXPECT_EQ (options.input.getFileName(), "in.flac");
    EXPECT_EQ (options.output.getFileName(), "out.wav");
    // A relative name comes back as an absolute path.
    EXPECT_TRUE (juce::File::isAbsolutePath (options.input.getFullPathName()));
}

TEST (RenderArguments, SettingsReachTheParametersInOrder)
{
    KVRender::Options options;
    // "noise TYPE" finds Noise type whatever the letter case, and Delay time is set twice.
    ASSERT_TRUE (KVRender::parseArguments ({ "--set", "Delay time=0.4", "--set", "noise TYPE=1",
                                             "--set", "Delay time=0.25", "a.wav", "b.wav" },
                                           options)
                     .wasOk());
    KVProcessor processor;

    for (auto& setup : options.setups)
        ASSERT_TRUE (setup (processor).wasOk());

    // 0.25 from the last --set, since the steps run in command-line order.
    EXPECT_FLOAT_EQ (processor.parameterState.getRawParameterValue (KVParameterId::DELAY_TIME)->load(), 0.25f);
    // Normalised 1 reaches the top of this parameter's plain range, 2.
    EXPECT_FLOAT_EQ (processor.parameterState.getRawParameterValue (KVParameterId::NOISE_TYPE)->load(), 2.0f);
}

TEST_F (RenderTest, FailuresSayWhyAndLeaveNoFileBehind)
{
    const auto input = write ("in.wav", kvtest::whiteNoise (4410, 0.3f), 44100.0, 16);
    folder.getChildFile ("text.wav").replaceWithText ("not audio at all");
    folder.getChildFile ("empty.wav").create();
    folder.getChildFile ("sub.wav").createDirectory();
    // Opening a FIFO for reading waits for a writer, so the renderer must refuse it by its file
    // type.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("fifo.wav").getFullPathName().toRawUTF8(), 0600), 0);

    // Encodings the framework's reader lacks: the format chunk's word for
    // the sample width, and for the encoding.
    const auto doubles = write ("doubles.wav", kvtest::whiteNoise (441, 0.3f), 44100.0, 32);
    // Skips the chunk's id and size (8 bytes) and the format tag, channels, rate, byte rate and
    // block align (14) to reach the bits-per-sample word; the 32-bit float file then claims 64-bit
    // samples.
    patch (doubles, chunkAt (bytesOf (doubles), "fmt ") + 8 + 14, { 64, 0 });
    const auto muLaw = write ("mu-law.wav", kvtest::whiteNoise (441, 0.3f), 44100.0, 16);
    // Offset 8 is the format tag; 7 marks mu-law.
    patch (muLaw, chunkAt (bytesOf (muLaw), "fmt ") + 8, { 7, 0 });

    const auto inputBytes = bytesOf (input);
    // Counted once, so any file a failed render leaves behind changes the count.
    const auto fixtures = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

    const struct
    {
        juce::StringArray args;
        const char* mentions;
    } cases[] = {
        { { "missing.wav", "out.wav" }, "does not exist" },
        { { "text.wav", "out.wav" }, "not a WAV, AIFF or FLAC" },
        { { "empty.wav", "out.wav" }, "not a WAV, AIFF or FLAC" },
        { { "sub.wav", "out.wav" }, "sub.wav: is a folder" },
        { { "fifo.wav", "out.wav" }, "fifo.wav: is a FIFO, not a regular file" },
        { { "doubles.wav", "out.wav" }, "64-bit floating-point samples are not supported" },
        { { "mu-law.wav", "out.wav" }, "mu-law WAV is not supported" },
        { { "in.wav", "in.wav" }, "is the input" },
        { { "in.wav", "sub.wav" }, "is a folder" },
        { { "in.wav", "nowhere/out.wav" }, "does not exist" },
    };

    for (auto& c : cases)
    {
        KVRender::Report report;
        const auto result = run (c.args, report);
        EXPECT_TRUE (result.failed()) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.getErrorMessage().contains (c.mentions)) << result.getErrorMessage();
        // No case may create the output, leave a temporary file or touch the input.
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), fixtures) << "temporary file left";
        EXPECT_EQ (bytesOf (input), inputBytes);
    }
}

TEST_F (RenderTest, UnreadableFilesSayPermissionDenied)
{
    // A root process reads files whatever their permission bits, so the check below could not
    // fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its permissions";

    const auto input = write ("in.wav", kvtest::whiteNoise (441, 0.3f), 44100.0, 16);
    const auto preset = folder.getChildFile ("locked.kvpreset");
    ASSERT_TRUE (preset.replaceWithText ("whatever"));

    for (auto& file : { input, preset })
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    for (auto& args : { juce::StringArray { "in.wav", "out.wav" },
                        juce::StringArray { "--preset-file", preset.getFullPathName(), "in.wav", "out.wav" } })
    {
        KVRender::Report report;
        const auto result = run (args, report);
        EXPECT_TRUE (result.getErrorMessage().endsWith (": permission denied")) << result.getErrorMessage();
    }
}

TEST_F (RenderTest, TruncatedInputIsAnErrorFoundWhereTheDataEnds)
{
    constexpr int frames = 44100;
    constexpr int blockSize = 512;

    for (const auto* name : { "in.wav", "in.aiff" })
    {
        const auto full = bytesOf (write (name, kvtest::whiteNoise (frames, 0.3f), 44100.0, 16));
        // Keeps half of the file; for 44100 frames of 16-bit stereo that is roughly 88 kB of about
        // 176 kB.
        const auto kept = full.getSize() / 2;

        juce::MemoryBlock cut (full.getData(), kept);
        juce::MemoryBlock claimsMore (full.getData(), kept);

        // A header that claims about 4 GB of data, as in a damaged download.
        if (juce::String (name).endsWith (".wav"))
        {
            const auto* header = static_cast<const char*> (full.getData());
            const std::string chunkId ("data");
            // Offset of the "data" chunk id; its 32-bit size follows at offset + 4.
            const auto data = std::search (header, header + 256, chunkId.begin(), chunkId.end()) - header;
            ASSERT_LT (data, 256);
            // Little-endian 0xfffffff0, that is 4294967280 bytes.
            const juce::uint8 huge[] = { 0xf0, 0xff, 0xff, 0xff };
            claimsMore.copyFrom (huge, (int) data + 4, sizeof (huge));
        }

        for (const auto* damaged : { &cut, &claimsMore })
        {
            const auto file = folder.getChildFile (name);
            ASSERT_TRUE (file.replaceWithData (damaged->getData(), damaged->getSize()));

            KVRender::Options options;
            ASSERT_TRUE (KVRender::parseArguments ({ "--block-size", juce::String (blockSize), file.getFullPathName(),
                                                     folder.getChildFile ("out.wav").getFullPathName() },
                                                   options)
                             .wasOk());
            juce::int64 mostWritten = 0;
            KVRender::Report report;
            // The progress callback keeps the latest count of frames done.
            const auto result = KVRender::render (options, report, [&] (juce::int64 done, juce::int64) { mostWritten = done; });

            // Stops here rather than render hours of the claim.
            ASSERT_TRUE (result.getErrorMessage().contains ("truncated")) << name << ": " << result.getErrorMessage();
            // The cut file holds fewer than kept / 4 frames, header included, so no more frames
            // than that may be reported as done.
            EXPECT_LE (mostWritten, (juce::int64) (kept / 4)) << name; // 16-bit stereo: 4 bytes a frame
            // Only the damaged input is left: no output and no temporary file.
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << name << ": output left";
        }

        // Deleted so that the AIFF round starts with one file in the folder, as the count above
        // expects.
        folder.getChildFile (name).deleteFile();
    }
}

// WAV and AIFF store 12- and 20-bit samples left-justified in 16 and 24 bits:
// read at that width, the file is its audio, not silence of another length.
TEST_F (RenderTest, TwelveAndTwentyBitSamplesAreReadAtTheirStoredWidth)
{
    const struct
    {
        const char* name;
        int storedBits, bits;
    } cases[] = { { "in.wav", 16, 12 }, { "in.wav", 24, 20 }, { "in.aiff", 16, 12 }, { "in.aiff", 24, 20 } };

    for (auto& c : cases)
    {
        const auto rate = 44100.0;
        const auto input = write (c.name, kvtest::whiteNoise (4410, 0.5f, 5), rate, c.storedBits);
        // Read before the header is patched, at the stored width, as the reference.
        const auto expected = readAll (*open (input));

        if (input.hasFileExtension (".wav"))
            patch (input, chunkAt (bytesOf (input), "fmt ") + 8 + 14, { (juce::uint8) c.bits, 0 });
        else
            patch (input, chunkAt (bytesOf (input), "COMM") + 8 + 6, { 0, (juce::uint8) c.bits });

        KVRender::Report report;
        // With Power off the output should be the input once the fade is over.
        const auto result = run ({ "--set", "Power=0", c.name, "out.wav" }, report);
        ASSERT_TRUE (result.wasOk()) << c.name << ", " << c.bits << " bits: " << result.getErrorMessage();

        const auto reader = open (folder.getChildFile ("out.wav"));
        ASSERT_EQ (reader->lengthInSamples, expected.getNumSamples()) << c.name << ", " << c.bits << " bits";
        // The output keeps the stored width, 16 or 24 bits, not 12 or 20.
        EXPECT_EQ ((int) reader->bitsPerSample, c.storedBits);
        EXPECT_LT (differenceAfterTheFade (readAll (*reader), expected, rate), 1.0e-6f) << c.name << ", " << c.bits << " bits";
        input.deleteFile();
    }
}

// The framework's reader fills what the decoder could not decode with silence.
TEST_F (RenderTest, DamagedFlacIsRefusedNotRenderedAsSilence)
{
    const auto input = write ("in.flac", kvtest::whiteNoise (44100, 0.3f, 9), 44100.0, 16);
    const auto whole = bytesOf (input);
    // 4 + 4 + 18 = 26: STREAMINFO is 34 bytes, and its last 16 are the MD5 signature.
    constexpr size_t md5At = 4 + 4 + 18; // "fLaC", the block header, STREAMINFO up to its signature

    const struct
    {
        const char* damage;
        size_t size;
        size_t changedByte;
        const char* mentions;
    } cases[] = {
        { "cut in half", whole.getSize() / 2, 0, "is truncated: its header gives 44100 samples, the data ends after sample" },
        { "a byte of audio changed", whole.getSize(), whole.getSize() * 3 / 4, "the FLAC data is damaged after sample" },
        { "a byte of the MD5 signature changed", whole.getSize(), md5At, "does not match the MD5 signature" },
    };

    for (auto& c : cases)
    {
        juce::MemoryBlock damaged (whole.getData(), c.size);

        // A changed byte of 0 means no change; XOR with 0x5a flips four bits of the chosen byte.
        if (c.changedByte > 0)
            static_cast<juce::uint8*> (damaged.getData())[c.changedByte] ^= 0x5a;

        ASSERT_TRUE (input.replaceWithData (damaged.getData(), damaged.getSize()));

        KVRender::Report report;
        const auto result = run ({ "in.flac", "out.wav" }, report);
        EXPECT_TRUE (result.getErrorMessage().contains (c.mentions)) << c.damage << ": " << result.getErrorMessage();
        // Only in.flac is left: no output and no temporary file.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << c.damage << ": output left";
    }
}

// A file size limit fails writes as a full disk does, also for root. Limits
// that stop the render halfway and only its last byte.
TEST_F (RenderTest, AFullDiskIsAnErrorThatKeepsTheOldOutput)
{
    write ("in.wav", kvtest::whiteNoise (44100, 0.3f), 44100.0, 16);
    KVRender::Report report;
    ASSERT_TRUE (run ({ "in.wav", "whole.wav" }, report).wasOk());
    // The size of a complete render, from which both limits are derived.
    const auto wholeSize = (rlim_t) folder.getChildFile ("whole.wav").getSize();

    const auto output = folder.getChildFile ("out.wav");
    // Text that no render writes, so it shows whether the old output survived.
    ASSERT_TRUE (output.replaceWithText ("previous result"));

    // Half the size stops the render midway; one byte less fails only the very last write, so that
    // error must be caught too.
    for (auto limit : { wholeSize / 2, wholeSize - 1 })
    {
        struct rlimit saved
        {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
        auto limited = saved;
        limited.rlim_cur = limit;
        // By default exceeding the limit raises SIGXFSZ, which ends the process; with it ignored
        // the write fails with EFBIG, reported as "file too large".
        const auto previousAction = std::signal (SIGXFSZ, SIG_IGN);
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);

        const auto result = run ({ "in.wav", "out.wav" }, report);
        // The demo writer is run under the same limit to check its own error path.
        const auto demo = KVRender::writeDemoSignal (folder.getChildFile ("demo.wav"));

        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousAction);

        EXPECT_EQ (result.getErrorMessage(), "cannot write " + output.getFullPathName() + ": file too large") << limit;
        EXPECT_TRUE (demo.getErrorMessage().endsWith ("demo.wav: file too large")) << demo.getErrorMessage();
        EXPECT_EQ (output.loadFileAsString(), "previous result");
        // in.wav, whole.wav and out.wav; neither demo.wav nor a temporary file is left.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3) << "temporary file left";
    }
}

TEST_F (RenderTest, ReplacingKeepsTheModeAndWritesThroughLinks)
{
    write ("in.wav", kvtest::whiteNoise (4410, 0.3f), 44100.0, 16);
    const auto output = folder.getChildFile ("out.wav");
    const auto target = folder.getChildFile ("takes/target.wav");
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());

    // Two different modes, so each file is seen to keep its own.
    for (auto& [file, mode] : { std::pair { output, 0600 }, std::pair { target, 0640 } })
    {
        ASSERT_TRUE (file.replaceWithText ("old"));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
    }

    // A relative target, resolved from the link's folder.
    ASSERT_EQ (::symlink ("takes/target.wav", link.getFullPathName().toRawUTF8()), 0);

    KVRender::Report report;
    ASSERT_TRUE (run ({ "in.wav", "out.wav" }, report).wasOk());
    ASSERT_TRUE (run ({ "in.wav", "link.wav" }, report).wasOk());

    EXPECT_EQ (modeOf (output), 0600);
    EXPECT_EQ (modeOf (target), 0640);
    // The link is still a link to the target, so the render wrote through it instead of replacing
    // it with a plain file.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getLinkedTarget(), target);
    EXPECT_NE (open (output), nullptr);
    EXPECT_NE (open (target), nullptr);
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "temporary file left";
}

TEST_F (RenderTest, AFailedRenderKeepsTheOldOutput)
{
    write ("in.wav", kvtest::whiteNoise (4410, 0.3f), 44100.0, 16);
    const auto output = folder.getChildFile ("out.wav");
    output.replaceWithText ("previous result");

    KVRender::Report report;
    // Wobble is not a known parameter, so the run fails before any output is written.
    EXPECT_TRUE (run ({ "--set", "Wobble=0.5", "in.wav", "out.wav" }, report).failed());
    EXPECT_EQ (output.loadFileAsString(), "previous result");

    ASSERT_TRUE (run ({ "in.wav", "out.wav" }, report).wasOk());
    EXPECT_NE (open (output), nullptr);
    // Only in.wav and out.wav.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (RenderTest, OutputKeepsRateDepthAndLength)
{
    const struct
    {
        const char* name;
        double rate;
        int bits;
        int channels;
    } cases[] = {
        { "a.wav", 44100.0, 16, 2 },
        { "b.wav", 48000.0, 24, 2 },
        { "c.wav", 96000.0, 32, 2 },
        { "d.aiff", 22050.0, 24, 1 },
        { "e.flac", 192000.0, 16, 2 },
    };

    for (auto& c : cases)
    {
        // 17 extra frames make the length odd, 8837 at 44100 Hz, so the last block is a partial
        // one at power-of-two block sizes.
        const auto length = (int) (c.rate * 0.2) + 17;
        // d.aiff is mono; the output has two channels in every case.
        write (c.name, kvtest::whiteNoise (length, 0.25f, 3, c.channels), c.rate, c.bits);

        KVRender::Report report;
        const auto result = run ({ c.name, "out.wav" }, report);
        ASSERT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();

        const auto reader = open (folder.getChildFile ("out.wav"));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.rate) << c.name;
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits) << c.name;
        // A 32-bit output is floating point, and narrower ones are integer.
        EXPECT_EQ (reader->usesFloatingPointData, c.bits == 32) << c.name;
        EXPECT_EQ (reader->lengthInSamples, length) << c.name;
        EXPECT_EQ ((int) reader->numChannels, 2) << c.name;
        EXPECT_TRUE (kvtest::allFiniteAndNormal (readAll (*reader))) << c.name;
        // The report counts every frame of the input.
        EXPECT_EQ (report.numSamples, length);
        EXPECT_GT (report.rms[0], 0.0f);
        EXPECT_GE (report.peak[0], report.rms[0]);
    }
}

// With the power switch off the processor passes the dry signal delayed by
// its reported latency; the host's compensation must cancel that exactly,
// whatever the block size.
TEST_F (RenderTest, LatencyIsCompensatedSampleForSample)
{
    for (auto rate : { 44100.0, 96000.0 })
    {
        // Block sizes 1 and 37 cut the signal at uneven points; 4096 is the largest of the four.
        for (auto blockSize : { 1, 37, 512, 4096 })
        {
            const auto length = (int) (rate * 0.25);
            const auto input = kvtest::whiteNoise (length, 0.5f, 7);
            write ("in.wav", input, rate, 24);

            KVRender::Report report;
            const auto result = run ({ "--set", "Power=0", "--block-size", juce::String (blockSize), "in.wav", "out.wav" }, report);
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            // A positive latency, so the compensation checked below does real work.
            EXPECT_GT (report.latencySamples, 0);

            const auto reader = open (folder.getChildFile ("out.wav"));
            ASSERT_NE (reader, nullptr);
            const auto output = readAll (*reader);
            const auto expected = readAll (*open (folder.getChildFile ("in.wav")));
            ASSERT_EQ (output.getNumSamples(), length);

            EXPECT_LT (differenceAfterTheFade (output, expected, rate), 1.0e-6f) << "rate " << rate << ", block " << blockSize;

            // The end of the input is flushed out, not cut off.
            EXPECT_FLOAT_EQ (output.getSample (0, length - 1), expected.getSample (0, length - 1));
        }
    }
}

TEST_F (RenderTest, DemoSignalIsAStereoLoopWithTransients)
{
    const auto file = folder.getChildFile ("demo.wav");
    ASSERT_TRUE (KVRender::writeDemoSignal (file).wasOk());

    const auto reader = open (file);
    ASSERT_NE (reader, nullptr);
    const auto signal = readAll (*reader);
    EXPECT_EQ ((int) reader->numChannels, 2);
    // Longer than 4 seconds.
    EXPECT_GT (signal.getNumSamples(), (int) (4.0 * reader->sampleRate));
    EXPECT_TRUE (kvtest::allFiniteAndNormal (signal));
    // Peak stays below full scale, so writing it cannot clip.
    EXPECT_LT (signal.getMagnitude (0, signal.getNumSamples()), 1.0f);

    // Drum hits: the level of short windows swings widely.
    const auto window = (int) (0.01 * reader->sampleRate);
    auto loudest = 0.0f;
    auto quietest = 1.0f;

    // 10 ms windows across the signal, leaving out the last half second.
    for (int start = 0; start + window <= signal.getNumSamples() - (int) (0.5 * reader->sampleRate); start += window)
    {
        const auto level = kvtest::rms (signal, 0, start, window);
        loudest = juce::jmax (loudest, level);
        quietest = juce::jmin (quietest, level);
    }

    // The loudest window is more than six times the quietest.
    EXPECT_GT (loudest, 6.0f * quietest);
}
