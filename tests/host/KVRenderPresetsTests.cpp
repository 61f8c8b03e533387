#include "host/KVRenderPresets.h"
#include "processor/KVProcessor.h"

#include <gtest/gtest.h>

namespace
{
    float plainValue (KVProcessor& p, const char* id)
    {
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
    p.parameterState.getParameter (KVParameterId::POWER)->setValueNotifyingHost (0.0f);
    ASSERT_TRUE (runSetups (options, p).wasOk());

    EXPECT_FLOAT_EQ (plainValue (p, KVParameterId::DIRT), 0.32f);
    EXPECT_FLOAT_EQ (plainValue (p, KVParameterId::AGE), 0.9f);
    EXPECT_EQ (plainValue (p, KVParameterId::POWER), 1.0f);

    KVRender::Options defaults;
    ASSERT_TRUE (KVRender::parseArguments ({ "--preset=DEFAULT", "in.wav", "out.wav" }, defaults).wasOk());
    ASSERT_TRUE (runSetups (defaults, p).wasOk());
    EXPECT_EQ (plainValue (p, KVParameterId::DIRT), 0.0f);
    EXPECT_EQ (plainValue (p, KVParameterId::AGE), 0.0f);
}

TEST (KVRenderPresets, UnknownPresetsAndForeignFilesAreErrors)
{
    const auto folder = juce::File::createTempFile ("render-presets");
    ASSERT_TRUE (folder.createDirectory());
    const auto text = folder.getChildFile ("notes.kvpreset");
    ASSERT_TRUE (text.replaceWithText ("not a preset"));

    const juce::StringArray failing[] = {
        { "--preset", "BASS/808 bass dirt", "in.wav", "out.wav" },
        { "--preset", "NO SUCH/PRESET", "in.wav", "out.wav" },
        { "--preset-file", text.getFullPathName(), "in.wav", "out.wav" },
        { "--preset-file", folder.getChildFile ("missing.kvpreset").getFullPathName(), "in.wav", "out.wav" },
    };

    for (const auto& args : failing)
    {
        SCOPED_TRACE (args.joinIntoString (" ").toStdString());
        KVRender::Options options;
        ASSERT_TRUE (KVRender::parseArguments (args, options).wasOk());

        KVProcessor p;
        const auto result = runSetups (options, p);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
    }

    KVRender::Options empty;
    EXPECT_TRUE (KVRender::parseArguments ({ "--preset", "BASS/", "in.wav", "out.wav" }, empty).failed());

    folder.deleteRecursively();
}

TEST (KVRenderPresets, PresetFileIsAppliedLikeAUserPreset)
{
    juce::SharedResourcePointer<KVPresetManager> manager;
    juce::MemoryBlock bytes;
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
    ASSERT_EQ (lines.size(), 46);
    EXPECT_EQ (lines[0], "DEFAULT");
    EXPECT_EQ (lines[1], "BASS/808 BASS DIRT");
    EXPECT_EQ (lines.indexOf ("SYNTHS/PAD CHORDS V") + 1, lines.indexOf ("SYNTHS/PAD CHORDS"));
    EXPECT_EQ (lines[45], "SYNTHS/RETROWAVE SAW ARPEGIO");
}
