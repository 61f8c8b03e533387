/*
 * Pins the exact stored contents of every factory preset and how KVProcessor::readStateInformation
 * applies a preset stream. A table gives each preset's category, payload size and seventeen values
 * in stored child order. The payload test parses each preset as a ValueTree and checks its shape,
 * property order, value types and byte-exact reserialisation. Other tests apply presets to a
 * processor that disturb has pushed away from its defaults, then compare plain parameter values.
 * Further cases cover Noise type stored as int or double, streams without exactly seventeen
 * children changing nothing, and child types and trailing bytes being ignored.
 */
#include "presets/KVPresetManager.h"
#include "processor/KVProcessor.h"

#include <KV_FactoryPresets_BASS.h>
#include <KV_FactoryPresets_DEFAULT.h>
#include <KV_FactoryPresets_SYNTHS.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The values every factory preset must carry, in stored child order
    // ("*": the next float below the nearest one; "0d": a double 0.0).
    const char* const storedIds[] = { "Age", "Azimuth X", "Azimuth Y", "Bad cable", "Bias", "Delay feedback",
                                      "Delay time", "Depth", "Dirt", "Frequency response", "Input level",
                                      "Jitter", "Noise", "Noise type", "Output level", "Rate", "Stereo" };

    // One expected factory preset. The two tests that walk the table read it row by row.
    struct FactoryRow
    {
        // An empty category marks the default preset; presetFor uses it to choose
        // getDefaultPreset.
        const char* category;
        const char* name;
        // The expected payload size. The payload test also uses it to decide the root properties:
        // only rows over 714 bytes have them.
        int bytes;
        // Seventeen space-separated tokens in storedIds order. A trailing "*" or "d" marks how the
        // value is stored.
        const char* values;
    };

    // Example: "0.10*" for Age in 808 BASS DIRT means the stored double equals the float just
    // below 0.10f. A plain "0" under Noise type means an int 0, while "0d" means a double 0.0.
    const FactoryRow factoryRows[] = {
        { "BASS", "808 BASS DIRT", 710, "0.10* 0.00 0.50 0.00 0.08 0.00 0.00 0.03 0.32 0.30* 0.50 0.00 0.06 0 0.50 0.66* 1.00" },
        { "BASS", "808 BASS SATURATOR", 710, "0.00 0.08 0.50 0.00 0.80* 0.00 0.00 0.12 1.00 0.00 0.50 0.49* 0.05* 1 0.50 0.81 1.00" },
        { "BASS", "808 BASS STEREO TRICK", 714, "0.00 0.69 0.06 0.00 0.21 0.00 0.00 0.00 0.10* 0.65 0.50 0.00 0.00 0d 0.50 0.00 1.00" },
        { "BASS", "808 BASS TAPE WARMER", 710, "0.00 0.00 0.50 0.00 0.22 0.00 0.00 0.00 0.12 0.00 0.50 0.00 0.02 1 0.50 0.00 1.00" },
        { "BASS", "BASS TAPE WARMER", 753, "0.40* 0.00 0.50 0.00 0.27* 0.00 0.00 0.30* 0.03 0.15* 0.50 0.18* 0.02 1 0.50 0.12 1.00" },
        { "BUS PROCESSING", "BUS CHEAP PLAYER", 710, "0.27* 0.45 0.39 0.00 0.83 0.00 0.00 0.09* 0.00 0.24 0.50 0.89 0.16 0 0.50 0.72* 1.00" },
        { "BUS PROCESSING", "BUS GRANDMA CASSETTE", 710, "0.64 0.45 0.39 0.00 0.52 0.00 0.00 0.06 0.00 0.24 0.50 0.18* 0.22 0 0.50 0.47 1.00" },
        { "BUS PROCESSING", "BUS MAGNETIC DEGRADE", 710, "0.73* 0.77 0.36* 0.00 0.38 0.00 0.00 0.00 0.00 0.78 0.50 0.22 0.05* 0 0.50 0.00 1.00" },
        { "BUS PROCESSING", "BUS VOLTAGE PROBLEM", 710, "0.64 0.45 0.39 0.00 0.52 0.00 0.00 0.09* 0.00 0.24 0.50 0.72* 0.22 0 0.50 0.73* 1.00" },
        { "FX", "FX BROKEN CHAIN", 710, "0.40* 0.95 1.00 0.33* 0.67* 0.68 0.53 0.07 0.69 0.44 0.50 0.47 0.81 2 0.50 0.86* 1.00" },
        { "FX", "FX CAFE RADIO", 710, "0.81 0.00 0.50 0.00 0.78 0.00 0.00 0.00 0.00 0.00 0.50 0.00 0.15* 0 0.50 0.00 1.00" },
        { "FX", "FX CAFE TAPE", 710, "0.71 0.72* 1.00 0.00 0.89 0.00 0.00 0.06 0.00 0.74 0.50 0.08 0.15* 0 0.50 0.60* 1.00" },
        { "FX", "FX DARK DISTO", 710, "1.00 0.30* 1.00 0.00 0.50 0.00 0.00 0.32 0.62 0.00 0.50 0.67* 0.19 0 0.50 0.20* 1.00" },
        { "FX", "FX INTENSE JITTER GLIDE", 714, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 1.00 0.00 0.29 0.50 1.00 0.00 0d 0.50 0.38 1.00" },
        { "FX", "FX INTENSE LFO GLIDE", 714, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.80* 0.00 0.29 0.50 0.37 0.00 0d 0.50 0.63 1.00" },
        { "FX", "FX LFO DELAY MADNESS", 710, "0.00 0.00 0.00 0.00 0.68 0.88 0.40* 0.70 0.00 0.00 0.50 0.00 0.07 0 0.50 0.62 1.00" },
        { "FX", "FX LOST CASSETTE", 710, "1.00 0.58 0.44 0.00 0.56 0.00 0.00 0.13 0.24 0.49* 0.50 0.31 1.00 0 0.50 0.66* 1.00" },
        { "FX", "FX OVERDRIVE RECORD", 710, "0.64 0.14 0.66* 0.00 0.26 0.00 0.00 0.09* 0.73* 0.52 0.50 0.37 0.16 0 0.50 0.38 1.00" },
        { "FX", "FX SHORT DELAYER", 710, "0.16 0.68 1.00 0.00 0.50 0.68 0.33* 0.19 0.06 0.23* 0.50 0.56 0.15* 1 0.50 0.65 1.00" },
        { "FX", "FX VIBRATO", 714, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.19 0.00 0.29 0.50 0.00 0.00 0d 0.50 1.00 1.00" },
        { "GUITAR", "GTR FAST VIBRATO AND DIRT", 714, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.19 0.26 0.00 0.50 0.00 0.00 0d 0.50 1.00 1.00" },
        { "GUITAR", "GTR GLOOMY GUITAR", 710, "0.26 0.14 0.66* 0.00 0.16 0.00 0.00 0.09* 0.00 0.27* 0.50 0.37 0.32 2 0.50 0.04 1.00" },
        { "GUITAR", "GTR HEAVY DRIVE", 710, "0.39 0.00 0.50 0.00 0.48 0.00 0.00 0.40* 1.00 0.19 0.81 0.10* 0.05* 1 0.29 0.05* 1.00" },
        { "GUITAR", "GTR MID DRIVE", 710, "0.58 0.00 0.50 0.00 0.45 0.00 0.00 0.40* 0.68 0.07 0.50 0.10* 0.05* 1 0.50 0.05* 1.00" },
        { "GUITAR", "GTR STEREO DIRT", 757, "0.17 0.16 0.77 0.00 0.70 0.00 0.00 0.00 0.74 0.15* 0.50 0.00 0.00 0d 0.50 0.00 1.00" },
        { "GUITAR", "GTR STEREO DRIVE", 710, "0.39 0.46* 0.77 0.00 0.54* 0.56 0.18* 0.20* 0.91* 0.19 0.81 0.30* 0.22 1 0.29 0.86* 1.00" },
        { "GUITAR", "GTR STEREO FUZZ", 710, "0.62 0.41 0.62 0.00 0.79* 0.17 0.20* 0.20* 0.34 0.31 0.74 0.30* 0.22 1 0.30* 0.76 1.00" },
        { "KEYS", "COSY KEYS", 714, "0.59 0.76 0.80* 0.00 0.39 0.00 0.00 0.11 0.00 0.24 0.50 0.28 0.01 0d 0.50 0.65 1.00" },
        { "KEYS", "LOFI BELLS", 710, "0.34 0.00 0.50 0.00 0.50 0.00 0.00 0.56 0.00 0.00 0.50 0.35 0.23* 2 0.50 0.29 1.00" },
        { "KEYS", "LOFI KEYS", 710, "0.28 0.16 0.00 0.00 0.33* 0.00 0.00 0.37 0.00 0.68 0.50 0.61 0.05* 1 0.50 0.23* 1.00" },
        { "KEYS", "PIANO GENTLE LFO", 710, "0.22 0.02 0.59 0.00 0.60* 0.00 0.00 0.06 0.00 0.41 0.50 0.47 0.05* 1 0.50 0.68 1.00" },
        { "KEYS", "PIANO MID PRESENCE", 757, "0.17 0.00 0.64 0.00 0.74 0.00 0.00 0.00 0.00 0.15* 0.50 0.00 0.00 0d 0.50 0.00 1.00" },
        { "KEYS", "PIANO RETRO MOVIE", 714, "0.23* 0.00 0.50 0.00 0.53 0.00 0.00 0.04 0.25 0.82 0.50 0.75 0.24 0d 0.50 0.82 1.00" },
        { "MASTERING", "MASTER SUBTILE CASSETTE EQ", 753, "0.15* 0.00 0.50 0.00 0.55 0.00 0.00 0.00 0.00 0.18* 0.50 0.00 0.41 1 0.50 0.00 1.00" },
        { "MASTERING", "MASTER TAPE NOISE", 753, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.00 0.00 0.00 0.50 0.00 0.10* 0 0.50 0.00 1.00" },
        { "OTHER", "ACOUSTIC TO BOOM BAP DRUMS", 710, "1.00 0.00 0.50 0.00 0.19 0.00 0.00 0.00 0.38 0.26 0.50 0.00 0.28 0 0.50 0.00 1.00" },
        { "OTHER", "AZIMUTH PHASING", 753, "0.26 0.43* 1.00 0.00 0.64 0.00 0.00 0.05* 0.00 0.00 0.50 0.18* 0.11 0 0.50 0.75 1.00" },
        { "OTHER", "LOFI JITTER", 714, "0.00 0.00 0.50 0.00 0.33* 0.00 0.00 0.26 0.00 0.45 0.50 0.90 0.00 0d 0.50 0.02 1.00" },
        { "OTHER", "OLD TAPE FLOW", 714, "0.62 0.71 0.76 0.00 0.69 0.00 0.00 0.22 0.06 0.45 0.50 0.66* 0.09* 0d 0.50 0.42 1.00" },
        { "OTHER", "RETROWAVE TAPE", 710, "0.72* 0.75 0.78 0.00 0.86* 0.00 0.00 0.13 0.04 0.54* 0.50 0.31 0.49* 1 0.50 0.66* 1.00" },
        { "OTHER", "TAPE PRESENCE", 710, "0.31 0.00 0.50 0.00 0.61 0.00 0.00 0.03 0.04 0.31 0.50 0.48 0.15* 1 0.50 0.35 1.00" },
        { "SYNTHS", "LOFI PADS", 710, "0.34 0.00 0.50 0.00 0.44 0.00 0.00 0.16 0.00 0.35 0.50 0.53 0.23* 2 0.50 0.60* 1.00" },
        { "SYNTHS", "PAD CHORDS V", 710, "0.00 0.45 0.62 0.00 0.50 0.00 0.00 0.09* 0.00 0.45 0.50 0.28 0.11 0 0.50 0.65 1.00" },
        { "SYNTHS", "PAD CHORDS", 710, "0.14 0.74 1.00 0.00 0.74 0.00 0.00 0.05* 0.04 0.72* 0.50 0.28 0.07 1 0.50 0.81 1.00" },
        { "SYNTHS", "RETROWAVE SAW ARPEGIO", 714, "0.72* 0.00 0.71 0.00 0.65 0.00 0.00 0.13 0.00 0.18* 0.50 0.31 0.00 0d 0.50 0.66* 1.00" },
        { "", "DEFAULT", 714, "0.00 0.00 0.50 0.00 0.50 0.00 0.00 0.00 0.00 0.00 0.50 0.00 0.00 0d 0.50 0.00 1.00" },
    };

    // getPreset looks the row up by category and name. The payload test asserts the result is
    // non-null before using it.
    KVPreset* presetFor (KVPresetManager& manager, const FactoryRow& row)
    {
        return juce::String (row.category).isEmpty() ? manager.getDefaultPreset()
                                                     : manager.getPreset (row.category, row.name);
    }

    // Reads the whole preset stream into a fresh block of raw payload bytes.
    juce::MemoryBlock payloadOf (KVPreset& preset)
    {
        juce::MemoryBlock block;
        preset.getDataStream()->readIntoMemoryBlock (block);
        return block;
    }

    // getRawParameterValue gives the parameter's plain, denormalised value, so the results compare
    // with the table values directly.
    float plainValue (KVProcessor& p, const char* id)
    {
        return p.parameterState.getRawParameterValue (id)->load();
    }

    // The stream wraps the block without copying it and lives only for this call.
    void apply (KVProcessor& p, const juce::MemoryBlock& block)
    {
        juce::MemoryInputStream in (block, false);
        p.readStateInformation (&in);
    }

    juce::MemoryBlock serialise (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    // Parses a fresh tree from the default payload, so edits made by the tests never touch the
    // preset manager's data.
    juce::ValueTree defaultTree()
    {
        juce::SharedResourcePointer<KVPresetManager> manager;
        const auto block = payloadOf (*manager->getDefaultPreset());
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    // Moves every parameter away from its default and switches the power off.
    void disturb (KVProcessor& p)
    {
        // Uses normalised values: a default above 0.5 becomes 0 and any other becomes 1. This puts
        // every parameter at least half the range away from its default.
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    }

    // Records the plain value of every id in KVParameterId::all. Comparing two maps then checks
    // all parameters at once.
    std::map<juce::String, float> snapshot (KVProcessor& p)
    {
        std::map<juce::String, float> values;

        for (const auto* id : KVParameterId::all)
            values[id] = plainValue (p, id);

        return values;
    }
}

TEST (KVPresetStream, CataloguesKeepFileOrderAndNames)
{
    // Resource indices follow file order, for example 808 BASS TAPE WARMER at 3 before BASS TAPE
    // WARMER at 4, and PAD CHORDS V before PAD CHORDS.
    EXPECT_STREQ (KV_FactoryPresets_BASS::namedResourceList[0], "_808_BASS_DIRT_kvpreset");
    EXPECT_STREQ (KV_FactoryPresets_BASS::originalFilenames[3], "808 BASS TAPE WARMER.kvpreset");
    EXPECT_STREQ (KV_FactoryPresets_BASS::originalFilenames[4], "BASS TAPE WARMER.kvpreset");
    EXPECT_STREQ (KV_FactoryPresets_SYNTHS::originalFilenames[1], "PAD CHORDS V.kvpreset");
    EXPECT_STREQ (KV_FactoryPresets_SYNTHS::originalFilenames[2], "PAD CHORDS.kvpreset");

    // Starting at -1 shows that the lookup writes the size: 714 for the resource name, and 0 when
    // the original file name is used instead.
    int size = -1;
    EXPECT_NE (KV_FactoryPresets_DEFAULT::getNamedResource ("DEFAULT_kvpreset", size), nullptr);
    EXPECT_EQ (size, 714);
    EXPECT_EQ (KV_FactoryPresets_DEFAULT::getNamedResource ("DEFAULT.kvpreset", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (KVPresetStream, FactoryPayloadsHoldTheirTableValuesAndAreReadExactly)
{
    juce::SharedResourcePointer<KVPresetManager> manager;

    for (const auto& row : factoryRows)
    {
        SCOPED_TRACE (row.name);
        auto* preset = presetFor (*manager, row);
        ASSERT_NE (preset, nullptr);

        const auto block = payloadOf (*preset);
        // The payload size must match the table exactly.
        EXPECT_EQ ((int) block.getSize(), row.bytes);

        juce::MemoryInputStream in (block, false);
        const auto tree = juce::ValueTree::readFromStream (in);
        // The stream must be exhausted after one tree, so each payload holds nothing after its
        // tree.
        EXPECT_TRUE (in.isExhausted());
        ASSERT_TRUE (tree.hasType ("parameters"));
        ASSERT_EQ (tree.getNumChildren(), 17);

        // The framework's writer reproduces each file byte for byte.
        EXPECT_EQ (serialise (tree), block);

        // Only rows of 753 or 757 bytes exceed 714 and must carry the two root properties, both as
        // empty strings.
        const auto hasRootProperties = row.bytes > 714;
        EXPECT_EQ (tree.getNumProperties(), hasRootProperties ? 2 : 0);

        if (hasRootProperties)
        {
            EXPECT_EQ (tree.getPropertyName (0).toString(), "selected_category");
            EXPECT_EQ (tree.getPropertyName (1).toString(), "selected_preset");
            EXPECT_TRUE (tree["selected_category"].isString() && tree["selected_category"].toString().isEmpty());
            EXPECT_TRUE (tree["selected_preset"].isString() && tree["selected_preset"].toString().isEmpty());
        }

        // No quote characters are given, so every space splits a token.
        const auto fields = juce::StringArray::fromTokens (row.values, " ", "");
        ASSERT_EQ (fields.size(), 17);

        for (int i = 0; i < 17; ++i)
        {
            const auto child = tree.getChild (i);
            const auto& field = fields[i];
            SCOPED_TRACE (storedIds[i]);

            EXPECT_TRUE (child.hasType ("PARAM"));
            ASSERT_EQ (child.getNumProperties(), 2);
            EXPECT_EQ (child.getPropertyName (0).toString(), "id");
            EXPECT_EQ (child.getPropertyName (1).toString(), "value");
            EXPECT_EQ (child["id"].toString(), storedIds[i]);
            EXPECT_EQ (child.getNumChildren(), 0);

            const auto& value = child["value"];

            // Noise type is the only value that may be an int. A "d" token requires a double 0.0,
            // and any other token an int equal to it, for example 2.
            if (juce::String (storedIds[i]) == "Noise type")
            {
                if (field.endsWith ("d"))
                {
                    EXPECT_TRUE (value.isDouble());
                    EXPECT_EQ ((double) value, 0.0);
                }
                else
                {
                    EXPECT_TRUE (value.isInt());
                    EXPECT_EQ ((int) value, field.getIntValue());
                }
                continue;
            }

            ASSERT_TRUE (value.isDouble());
            // Example: "0.10*" is trimmed to 0.10, cast to float, then moved to the next float
            // toward -1. Comparing as doubles demands the stored double equal that float exactly.
            auto expected = (float) field.trimCharactersAtEnd ("*").getDoubleValue();

            if (field.endsWith ("*"))
                expected = std::nextafter (expected, -1.0f);

            EXPECT_EQ ((double) value, (double) expected);
        }
    }
}

// disturb switches Power off, which the assertion confirms. Power is not among the seventeen
// stored ids, so loading the default stream must itself set Power back to 1.
TEST (KVPresetStream, DefaultPresetRestoresDefaultsAndPower)
{
    KVProcessor p;
    juce::SharedResourcePointer<KVPresetManager> manager;
    disturb (p);
    ASSERT_EQ (plainValue (p, KVParameterId::POWER), 0.0f);

    auto stream = manager->getDefaultPreset()->getDataStream();
    p.readStateInformation (stream.get());

    for (const auto* id : KVParameterId::all)
    {
        const juce::String name (id);
        // Expected plain defaults: 0.5 for Azimuth Y, Bias, Input level and Output level; 1 for
        // Stereo and Power; 0 for all others.
        const auto expected = (name == "Azimuth Y" || name == "Bias" || name == "Input level" || name == "Output level") ? 0.5f
                              : (name == "Stereo" || name == "Power")                                                    ? 1.0f
                                                                                                                         : 0.0f;
        EXPECT_EQ (plainValue (p, id), expected) << id;
    }
}

TEST (KVPresetStream, EveryFactoryPresetIsAppliedWithItsValues)
{
    KVProcessor p;
    juce::SharedResourcePointer<KVPresetManager> manager;

    for (const auto& row : factoryRows)
    {
        SCOPED_TRACE (row.name);
        // Disturbing before each preset ensures that every match comes from that preset and not
        // from the one before.
        disturb (p);
        auto stream = presetFor (*manager, row)->getDataStream();
        p.readStateInformation (stream.get());

        const auto fields = juce::StringArray::fromTokens (row.values, " ", "");

        for (int i = 0; i < 17; ++i)
        {
            // Parameters hold the listed value on their 0.01 grid.
            const auto listed = fields[i].trimCharactersAtEnd ("*d").getFloatValue();
            // Trimming "*d" turns "0.10*" into 0.10 and "0d" into 0. The 1e-6 tolerance absorbs
            // float rounding around the grid value.
            EXPECT_NEAR (plainValue (p, storedIds[i]), listed, 1.0e-6f) << storedIds[i];
        }

        // Each preset must also switch Power back on after disturb turned it off.
        EXPECT_EQ (plainValue (p, KVParameterId::POWER), 1.0f);
    }
}

TEST (KVPresetStream, NoiseTypeAsIntegerOrDoubleSelectsTheSameVoice)
{
    // An int 1 and a double 1.0 must both select choice index 1, named "Type II". Each gets a
    // fresh processor and tree.
    for (const auto& stored : { juce::var (1), juce::var (1.0) })
    {
        KVProcessor p;
        auto tree = defaultTree();
        tree.getChildWithProperty ("id", "Noise type").setProperty ("value", stored, nullptr);
        apply (p, serialise (tree));

        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.parameterState.getParameter (KVParameterId::NOISE_TYPE));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->getIndex(), 1);
        EXPECT_EQ (choice->getCurrentChoiceName(), "Type II");
    }
}

TEST (KVPresetStream, StreamsWithoutExactlySeventeenChildrenChangeNothing)
{
    // An extra PARAM child carrying the Power id makes eighteen children.
    auto withPower = defaultTree();
    juce::ValueTree power ("PARAM");
    power.setProperty ("id", "Power", nullptr).setProperty ("value", 1.0, nullptr);
    withPower.appendChild (power, nullptr);

    auto withoutAge = defaultTree();
    // Removing child 0 drops Age and leaves sixteen.
    withoutAge.removeChild (0, nullptr);

    auto truncated = serialise (defaultTree());
    // Halving the serialised default cuts the stream in the middle of its children.
    truncated.setSize (truncated.getSize() / 2);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "18 children", serialise (withPower) },
        { "16 children", serialise (withoutAge) },
        { "empty stream", {} },
        { "cut off after 8 children", truncated },
        { "not a tree", juce::MemoryBlock ("\x00\x01\x02", 3) },
    };

    // Each case must leave every parameter where disturb put it, so a refused stream must change
    // no parameter at all.
    for (const auto& [label, block] : cases)
    {
        SCOPED_TRACE (label);
        KVProcessor p;
        disturb (p);
        const auto before = snapshot (p);

        apply (p, block);
        EXPECT_EQ (snapshot (p), before);
    }
}

TEST (KVPresetStream, AnySeventeenChildrenAreAppliedAndTrailingBytesIgnored)
{
    KVProcessor p;

    // Child and root types play no part in the test.
    auto renamed = defaultTree().createCopy();
    auto root = juce::ValueTree ("anything");
    // Each child is rebuilt under the type "other" with only its properties copied, keeping the
    // default's child order.
    for (int i = 0; i < renamed.getNumChildren(); ++i)
    {
        auto child = juce::ValueTree ("other");
        child.copyPropertiesFrom (renamed.getChild (i), nullptr);
        root.appendChild (child, nullptr);
    }
    // 0.25 is exact in float, so the plain value can be compared with EXPECT_EQ.
    root.getChildWithProperty ("id", "Age").setProperty ("value", 0.25, nullptr);

    disturb (p);
    apply (p, serialise (root));
    EXPECT_EQ (plainValue (p, KVParameterId::AGE), 0.25f);
    EXPECT_EQ (plainValue (p, KVParameterId::POWER), 1.0f);

    auto padded = serialise (defaultTree());
    // The 19 bytes are the 17 characters of text plus two high bytes, with no terminator.
    padded.append ("trailing garbage \xff\xfe", 19);

    disturb (p);
    apply (p, padded);
    // The default values still apply despite the trailing bytes, so nothing after the tree is
    // read.
    EXPECT_EQ (plainValue (p, KVParameterId::AGE), 0.0f);
    EXPECT_EQ (plainValue (p, KVParameterId::BIAS), 0.5f);
    EXPECT_EQ (plainValue (p, KVParameterId::POWER), 1.0f);
}
