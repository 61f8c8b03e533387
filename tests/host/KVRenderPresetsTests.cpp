/*
 * Tests how the render tool handles presets. parseArguments turns --preset, --preset-file and
 * --set into steps kept in Options::setups; runSetups applies them to a processor in command-line
 * order. A preset name or file is looked up only when its step runs, not while the arguments are
 * parsed. Listing the presets and escaping their names are tested through their own functions.
 */
#include "host/KVRenderPresets.h"
#include "processor/KVProcessor.h"

#include <gtest/gtest.h>

namespace
{
    float plainValue (KVProcessor& p, const char* id)
    {
        // The plain value in the parameter's own range, not the normalised 0..1 value the host
        // sees.
        return p.parameterState.getRawParameterValue (id)->load();
    }

    juce::Result runSetups (KVRender::Options& options, KVProcessor& p)
    {
        for (auto& setup : options.setups)
            if (auto result = setup (p); result.failed())
                return result;

        return juce::Result::ok();
    }
}

TEST (KVRenderPresets, PresetOptionsApplyInCommandLineOrder)
{
    KVRender::Options options;
    ASSERT_TRUE (KVRender::parseArguments ({ "--preset", "BASS/808 BASS DIRT", "--set", "Age=0.9", "in.wav", "out.wav" },
                                           options)
                     .wasOk());
    ASSERT_EQ (options.setups.size(), 2u);

    KVProcessor p;
    // Power is switched off first, so reading 1 afterwards shows that the preset wrote Power too
    // rather than leaving it as it was.
    p.parameterState.getParameter (KVParameterId::POWER)->setValueNotifyingHost (0.0f);
    ASSERT_TRUE (runSetups (options, p).wasOk());

    // 0.32 comes from the preset, and Age's 0.9 from the --set after it, so the later step wins.
    EXPECT_FLOAT_EQ (plainValue (p, KVParameterId::DIRT), 0.32f);
    EXPECT_FLOAT_EQ (plainValue (p, KVParameterId::AGE), 0.9f);
    EXPECT_EQ (plainValue (p, KVParameterId::POWER), 1.0f);

    KVRender::Options defaults;
    // The joined "--option=value" form is taken as well, and DEFAULT is applied to the same
    // processor as before.
    ASSERT_TRUE (KVRender::parseArguments ({ "--preset=DEFAULT", "in.wav", "out.wav" }, defaults).wasOk());
    ASSERT_TRUE (runSetups (defaults, p).wasOk());
    // DEFAULT puts Dirt and Age back to 0, so applying a preset overwrites values left by earlier
    // steps.
    EXPECT_EQ (plainValue (p, KVParameterId::DIRT), 0.0f);
    EXPECT_EQ (plainValue (p, KVParameterId::AGE), 0.0f);
}

TEST (KVRenderPresets, UnknownPresetsAndForeignFilesAreErrors)
{
    const auto folder = juce::File::createTempFile ("render-presets");
    ASSERT_TRUE (folder.createDirectory());
    const auto text = folder.getChildFile ("notes.kvpreset");
    ASSERT_TRUE (text.replaceWithText ("not a preset"));

    // Parsing accepts every one of these; each error only shows when its step runs. The first case
    // differs from a real preset only in letter case, so preset names must match exactly.
    const struct
    {
        juce::StringArray args;
        const char* mentions;
    } failing[] = {
        { { "--preset", "BASS/808 bass dirt", "in.wav", "out.wav" }, "no preset \"BASS/808 bass dirt\"" },
        { { "--preset", "NO SUCH/PRESET", "in.wav", "out.wav" }, "no preset" },
        { { "--preset", "USER PRESETS/NO SUCH PRESET", "in.wav", "out.wav" }, "no preset" },
        { { "--preset-file", text.getFullPathName(), "in.wav", "out.wav" }, "notes.kvpreset is not a Kalvorine preset" },
        { { "--preset-file", folder.getChildFile ("missing.kvpreset").getFullPathName(), "in.wav", "out.wav" }, "missing.kvpreset: does not exist" },
        { { "--preset-file", folder.getFullPathName(), "in.wav", "out.wav" }, ": is a folder" },
    };

    for (const auto& c : failing)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        KVRender::Options options;
        ASSERT_TRUE (KVRender::parseArguments (c.args, options).wasOk());

        KVProcessor p;
        const auto result = runSetups (options, p);
        EXPECT_TRUE (result.getErrorMessage().contains (c.mentions)) << result.getErrorMessage();
    }

    KVRender::Options empty;
    // An empty name after the folder is refused while parsing, unlike the unknown names above.
    EXPECT_TRUE (KVRender::parseArguments ({ "--preset", "BASS/", "in.wav", "out.wav" }, empty).failed());

    folder.deleteRecursively();
}

TEST (KVRenderPresets, PresetFileIsAppliedLikeAUserPreset)
{
    juce::SharedResourcePointer<KVPresetManager> manager;
    juce::MemoryBlock bytes;
    // A built-in preset's bytes are copied into a file, so --preset-file is checked against values
    // that are known.
    manager->getPreset ("FX", "FX VIBRATO")->getDataStream()->readIntoMemoryBlock (bytes);

    const auto file = juce::File::createTempFile (".kvpreset");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    KVRender::Options options;
    ASSERT_TRUE (KVRender::parseArguments ({ "--preset-file", file.getFullPathName(), "in.wav", "out.wav" }, options).wasOk());

    KVProcessor p;
    ASSERT_TRUE (runSetups (options, p).wasOk());
    EXPECT_EQ (plainValue (p, KVParameterId::RATE), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (p, KVParameterId::DEPTH), 0.19f);

    file.deleteFile();
}

TEST (KVRenderPresets, ListShowsEveryPresetInMenuOrder)
{
    KVRender::Options options;
    ASSERT_TRUE (KVRender::parseArguments ({ "--list-presets" }, options).wasOk());
    EXPECT_TRUE (options.command != nullptr);

    const auto lines = juce::StringArray::fromLines (KVRender::listPresets().trimEnd());
    // DEFAULT first, then every other preset, 46 lines in all.
    ASSERT_EQ (lines.size(), 46);
    EXPECT_EQ (lines[0], "DEFAULT");
    EXPECT_EQ (lines[1], "BASS/808 BASS DIRT");
    // "PAD CHORDS V" comes just before "PAD CHORDS", which a plain alphabetical sort would
    // reverse, so the list keeps menu order.
    EXPECT_EQ (lines.indexOf ("SYNTHS/PAD CHORDS V") + 1, lines.indexOf ("SYNTHS/PAD CHORDS"));
    EXPECT_EQ (lines[45], "SYNTHS/RETROWAVE SAW ARPEGIO");
}

// What --list-presets prints for a name and --preset takes back: one line
// whatever the file's name holds.
TEST (KVRenderPresets, NamesEscapeToOneLineAndBack)
{
    const struct
    {
        std::string name;
        const char* escaped;
    } cases[] = {
        { "MY TAPE", "MY TAPE" },
        { "TWO\nLINES", "TWO\\x0ALINES" },
        { "TAB\tCR\rDEL\x7f", "TAB\\x09CR\\x0DDEL\\x7F" },
        { "BACK\\SLASH", "BACK\\\\SLASH" },
        { "CAF\xc3\x89", "CAF\xc3\x89" },              // UTF-8 is printed as it is
        { "CAF\xe9", "CAF\\xE9" },                     // Latin-1, not UTF-8
        { "NEL\xc2\x85", "NEL\\xC2\\x85" },            // a C1 control character
        { "LONG\xc0\x80", "LONG\\xC0\\x80" },          // an overlong form
        { "HALF\xed\xa0\x80", "HALF\\xED\\xA0\\x80" }, // a surrogate
        { "CUT\xe2\x82", "CUT\\xE2\\x82" },            // a sequence cut short
        { std::string ("ZERO\0", 5), "ZERO\\x00" },
    };

    for (auto& c : cases)
    {
        const auto escaped = KVRender::escapePresetName (c.name);
        // Valid UTF-8 stays as it is; control characters and each byte of an invalid sequence
        // become \xHH with upper-case hex, and a backslash is doubled.
        EXPECT_EQ (escaped, juce::String::fromUTF8 (c.escaped)) << c.escaped;
        EXPECT_FALSE (escaped.containsAnyOf ("\n\r")) << c.escaped;
        // The round trip gives back every original byte, including an embedded zero.
        EXPECT_EQ (KVRender::unescapePresetName (escaped), c.name) << c.escaped;
    }

    // A backslash that starts no escape stands for itself, as typed.
    EXPECT_EQ (KVRender::unescapePresetName ("A\\B\\x4"), "A\\B\\x4");
    // Lower-case hex digits are decoded too.
    EXPECT_EQ (KVRender::unescapePresetName ("\\x41\\x6a"), "Aj");
}
