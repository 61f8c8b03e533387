#include "processor/KVHostStateCheck.h"
#include "processor/KVProcessor.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The host's saved state: what a project, an autosave or a host undo stores
// and gives back.
namespace
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;

    // A block laid out as the framework writes binary XML, around any text.
    juce::MemoryBlock rawHostBlock (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) binaryXmlMagic);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    void restore (KVProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::MemoryBlock saved (KVProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    float plainValue (KVProcessor& p, const char* id)
    {
        return p.parameterState.getRawParameterValue (id)->load();
    }

    // A preset stream of every parameter but "Power" under the given root type.
    juce::MemoryBlock presetStream (const juce::String& rootType, const juce::var& age)
    {
        juce::ValueTree tree (rootType);

        for (auto* id : KVParameterId::all)
        {
            if (juce::String (id) == KVParameterId::POWER)
                continue;

            const auto value = juce::String (id) == KVParameterId::AGE ? age : juce::var (0.0);
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
        }

        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    void applyPreset (KVProcessor& p, const juce::MemoryBlock& stream)
    {
        juce::MemoryInputStream in (stream, false);
        p.readStateInformation (&in);
    }
}

TEST (KVProcessorState, NonFiniteValueRefusesTheWholeBlock)
{
    for (const char* bad : { "nan", "inf", "-inf", "1e39" })
    {
        SCOPED_TRACE (bad);
        KVProcessor p;
        kvtest::FakePlayHead playHead;
        p.setPlayHead (&playHead);
        p.prepareToPlay (48000.0, 512);
        kvtest::setParameter (p, KVParameterId::AGE, 0.3f);

        restore (p, rawHostBlock (juce::String ("<parameters presetCategory=\"FX\" presetName=\"FX VIBRATO\">"
                                                "<PARAM id=\"Bias\" value=\"0.8\"/><PARAM id=\"Age\" value=\"")
                                  + bad + "\"/></parameters>"));

        EXPECT_NEAR (plainValue (p, KVParameterId::AGE), 0.3f, 1.0e-6f);
        EXPECT_EQ (plainValue (p, KVParameterId::BIAS), 0.5f);
        EXPECT_EQ (p.getProgramName (0), "DEFAULT");

        // Nor does a preset let such a value into the state.
        applyPreset (p, presetStream ("parameters", bad));
        EXPECT_NEAR (plainValue (p, KVParameterId::AGE), 0.3f, 1.0e-6f);

        auto buffer = kvtest::whiteNoise (8192, 0.5f);
        kvtest::processInBlocks (p, buffer, { 512 });
        EXPECT_TRUE (kvtest::allFiniteAndNormal (buffer));
    }
}

TEST (KVProcessorState, DeepOrHugeBlocksAreRefusedBeforeParsing)
{
    // Each nests `depth` elements of the given form around a real value. At
    // 100,000 (700 KB) the XML parser would recurse through the stack.
    const auto nested = [] (const char* openTag, int depth, const char* before = "") {
        juce::String text ("<parameters>");
        text << before << "<PARAM id=\"Age\" value=\"0.25\"/>"
             << juce::String::repeatedString (openTag, depth) << juce::String::repeatedString ("</a>", depth)
             << "</parameters>";
        return text;
    };

    constexpr auto limit = KVHostStateCheck::maxNestingDepth;
    const struct
    {
        const char* what;
        juce::String text;
        bool accepted;
    } cases[] = {
        { "at the nesting limit", nested ("<a>", limit - 1), true },
        { "one past the limit", nested ("<a>", limit), false },
        { "100,000 deep", nested ("<a>", 100000), false },
        { "behind quoted empty-tag marks", nested ("<a v=\"/>\">", 100000), false },
        { "behind quoted brackets", nested ("<a v='>'>", 100000), false },
        { "behind a quoted '<'", nested ("<a v=\"<\">", 100000), false },
        { "behind a comment", nested ("<a>", 100000, "<!-- -->"), false },
        { "2 MB of attribute", "<parameters padding=\"" + juce::String::repeatedString ("x", 2 << 20) + "\"><PARAM id=\"Age\" value=\"0.25\"/></parameters>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KVProcessor p;
        kvtest::setParameter (p, KVParameterId::AGE, 0.3f);

        restore (p, rawHostBlock (c.text));
        EXPECT_NEAR (plainValue (p, KVParameterId::AGE), c.accepted ? 0.25f : 0.3f, 1.0e-6f);
    }
}

TEST (KVProcessorState, SavedStateKeepsItsRootTypeWhateverPresetWasApplied)
{
    KVProcessor p;
    applyPreset (p, presetStream ("preset", 0.25));
    ASSERT_NEAR (plainValue (p, KVParameterId::AGE), 0.25f, 1.0e-6f);
    const auto block = saved (p);

    KVProcessor fresh;
    restore (fresh, block);
    EXPECT_NEAR (plainValue (fresh, KVParameterId::AGE), 0.25f, 1.0e-6f);

    kvtest::setParameter (p, KVParameterId::AGE, 0.9f);
    restore (p, block);
    EXPECT_NEAR (plainValue (p, KVParameterId::AGE), 0.25f, 1.0e-6f);
    EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize())->getTagName(), "parameters");

    // Blocks that earlier builds wrote after such a preset still load.
    KVProcessor reopened;
    kvtest::setParameter (reopened, KVParameterId::POWER, 0.0f);
    restore (reopened, rawHostBlock ("<preset presetCategory=\"USER PRESETS\" presetName=\"ODD\">"
                                     "<PARAM id=\"Age\" value=\"0.25\"/><PARAM id=\"Noise type\" value=\"1\"/>"
                                     "<PARAM id=\"Power\"/></preset>"));
    EXPECT_NEAR (plainValue (reopened, KVParameterId::AGE), 0.25f, 1.0e-6f);
    EXPECT_EQ (plainValue (reopened, KVParameterId::NOISE_TYPE), 1.0f);
    EXPECT_EQ (plainValue (reopened, KVParameterId::POWER), 1.0f); // never written: it was at its default
    EXPECT_EQ (reopened.getProgramName (0), "ODD");
}

TEST (KVProcessorState, BlockFromAnotherLayoutLeavesTheParametersItLacks)
{
    KVProcessor p;
    kvtest::setParameter (p, KVParameterId::BIAS, 0.9f);
    kvtest::setParameter (p, KVParameterId::POWER, 0.0f);

    restore (p, rawHostBlock ("<parameters><PARAM id=\"Age\" value=\"0.25\"/><PARAM id=\"Tape speed\" value=\"0.7\"/>"
                              "<EXTRA value=\"1\"/></parameters>"));

    EXPECT_NEAR (plainValue (p, KVParameterId::AGE), 0.25f, 1.0e-6f);
    EXPECT_NEAR (plainValue (p, KVParameterId::BIAS), 0.9f, 1.0e-6f);
    EXPECT_EQ (plainValue (p, KVParameterId::POWER), 0.0f);

    // The unknown children stay out of the state.
    const auto block = saved (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 18);
    EXPECT_EQ (xml->getChildByAttribute ("id", "Tape speed"), nullptr);
    EXPECT_EQ (xml->getChildByName ("EXTRA"), nullptr);
}

TEST (KVProcessorState, ProgramNameIsTheCurrentPresetName)
{
    KVProcessor p;
    EXPECT_EQ (p.getProgramName (0), "DEFAULT");

    restore (p, rawHostBlock ("<parameters presetCategory=\"FX\" presetName=\"FX VIBRATO\">"
                              "<PARAM id=\"Age\" value=\"0.25\"/></parameters>"));
    EXPECT_EQ (p.getProgramName (0), "FX VIBRATO");
}

TEST (KVProcessorState, AutosaveOnAnotherThreadSeesWholePresetPairs)
{
    KVProcessor p;
    const auto setPair = [&p] (bool fx) {
        p.currentPreset.set (fx ? "FX" : "BASS", fx ? "FX VIBRATO" : "808 BASS DIRT");
    };
    setPair (false);

    std::atomic<int> saves { 0 };
    std::atomic<int> mixed { 0 };
    std::atomic<bool> done { false };

    std::thread autosave ([&] {
        while (! done)
        {
            const auto block = saved (p);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            const auto fx = xml->getStringAttribute ("presetCategory") == "FX";

            if (xml->getStringAttribute ("presetName") != (fx ? "FX VIBRATO" : "808 BASS DIRT"))
                ++mixed;

            ++saves;
        }
    });

    for (int i = 0; saves < 2000; ++i)
        setPair (i % 2 == 0);

    done = true;
    autosave.join();
    EXPECT_EQ (mixed.load(), 0);
}
