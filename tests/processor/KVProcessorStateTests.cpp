/*
 * Tests how KVProcessor saves and restores the host's state. Blocks in the framework's binary-XML
 * layout are either built by hand or saved from a processor, passed to setStateInformation, and
 * judged by the parameter values and program name afterwards. A refused block must leave every
 * parameter and the preset name as they were. An accepted block must read the same as
 * juce::AudioProcessor::getXmlFromBinary reads it. KVHostStateReader::read and readNumber are also
 * called directly, fuzz inputs are loaded from folders under tests/fuzz, and one test saves on a
 * second thread while the preset pair changes.
 */
#include "processor/KVHostStateReader.h"
#include "processor/KVProcessor.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The host's saved state: what a project, an autosave or a host undo stores
// and gives back.
namespace
{
    // This number is written as the first header field. blockWithHeader can put a different number
    // here to check that the block is refused.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;

    // A block laid out as the framework writes binary XML, around any bytes.
    juce::MemoryBlock rawHostBlock (const std::string& text)
    {
        // The layout is the magic number, the text length without the final zero, the text bytes,
        // then one zero byte. For "abc" that gives 4 + 4 + 3 + 1 = 12 bytes, with 3 as the
        // declared length.
        juce::MemoryOutputStream out;
        out.writeInt ((int) binaryXmlMagic);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // These overloads let juce::String values and string literals go through the same byte writer.
    juce::MemoryBlock rawHostBlock (const juce::String& text) { return rawHostBlock (text.toStdString()); }
    juce::MemoryBlock rawHostBlock (const char* text) { return rawHostBlock (std::string (text)); }

    // " a0='' a1='' ..."
    std::string attributes (int count)
    {
        std::string result;

        for (int i = 0; i < count; ++i)
            result += " a" + std::to_string (i) + "=''";

        return result;
    }

    void restore (KVProcessor& p, const juce::MemoryBlock& block)
    {
        // The size is cast to int because setStateInformation takes an int.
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
        // Reads the parameter's plain value from its atomic, not the 0 to 1 form.
        return p.parameterState.getRawParameterValue (id)->load();
    }

    // A preset stream of every parameter but "Power" under the given root type.
    juce::MemoryBlock presetStream (const juce::String& rootType, const juce::var& age)
    {
        // Each parameter becomes a PARAM child with value 0, except Age, which takes the given
        // var. The tree is written in the ValueTree binary stream format, which applyPreset passes
        // to readStateInformation.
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
        // The false argument means the stream reads the block in place without copying it.
        juce::MemoryInputStream in (stream, false);
        p.readStateInformation (&in);
    }
}

TEST (KVProcessorState, NonFiniteValueRefusesTheWholeBlock)
{
    // "1e39" is finite as a double but beyond the largest float. Each value is used once as a host
    // block and once as a preset.
    for (const char* bad : { "nan", "inf", "-inf", "1e39" })
    {
        SCOPED_TRACE (bad);
        KVProcessor p;
        kvtest::FakePlayHead playHead;
        p.setPlayHead (&playHead);
        p.prepareToPlay (48000.0, 512);
        kvtest::setParameter (p, KVParameterId::AGE, 0.3f);

        // Besides the bad Age, the block carries a valid Bias of 0.8 and a preset name. Neither
        // may be applied: Bias stays at 0.5 and the name stays DEFAULT, which shows the whole
        // block is refused.
        restore (p, rawHostBlock (juce::String ("<parameters presetCategory=\"FX\" presetName=\"FX VIBRATO\">"
                                                "<PARAM id=\"Bias\" value=\"0.8\"/><PARAM id=\"Age\" value=\"")
                                  + bad + "\"/></parameters>"));

        EXPECT_NEAR (plainValue (p, KVParameterId::AGE), 0.3f, 1.0e-6f);
        EXPECT_EQ (plainValue (p, KVParameterId::BIAS), 0.5f);
        EXPECT_EQ (p.getProgramName (0), "DEFAULT");

        // Nor does a preset let such a value into the state.
        applyPreset (p, presetStream ("parameters", bad));
        EXPECT_NEAR (plainValue (p, KVParameterId::AGE), 0.3f, 1.0e-6f);

        // Once both attempts are refused, processing must produce only finite, normal samples.
        auto buffer = kvtest::whiteNoise (8192, 0.5f);
        kvtest::processInBlocks (p, buffer, { 512 });
        EXPECT_TRUE (kvtest::allFiniteAndNormal (buffer));
    }
}

TEST (KVProcessorState, DeepWideOrHugeBlocksAreRefused)
{
    // Each nests `depth` elements of the given form around a real value. At
    // 100,000 (700 KB) the framework's XML parser recursed through the stack;
    // 150,000 attributes on one element took our reader 12 s before the
    // attribute limit.
    const auto nested = [] (const char* openTag, int depth, const char* before = "") {
        // Wraps any given markup, then the real Age PARAM with value 0.25, then depth opening
        // tags, each closed in turn.
        juce::String text ("<parameters>");
        text << before << "<PARAM id=\"Age\" value=\"0.25\"/>"
             << juce::String::repeatedString (openTag, depth) << juce::String::repeatedString ("</a>", depth)
             << "</parameters>";
        return text;
    };

    // The root counts as one level, so limit - 1 elements inside it reach the limit exactly, and
    // limit elements go one level past it.
    constexpr auto limit = KVHostStateReader::maxNestingDepth;
    const struct
    {
        const char* what;
        juce::String text;
        bool accepted;
    } cases[] = {
        { "at the nesting limit", nested ("<a>", limit - 1), true },
        { "at the attribute limit", nested ("", 0, ("<a" + attributes (KVHostStateReader::maxAttributes) + "/>").c_str()), true },
        { "one attribute past the limit", nested ("", 0, ("<a" + attributes (KVHostStateReader::maxAttributes + 1) + "/>").c_str()), false },
        { "one past the limit", nested ("<a>", limit), false },
        { "100,000 deep", nested ("<a>", 100000), false },
        { "behind quoted empty-tag marks", nested ("<a v=\"/>\">", 100000), false },
        { "behind quoted brackets", nested ("<a v='>'>", 100000), false },
        { "behind a quoted '<'", nested ("<a v=\"<\">", 100000), false },
        { "behind a comment", nested ("<a>", 100000, "<!-- -->"), false },
        { "2 MB of attribute", "<parameters padding=\"" + juce::String::repeatedString ("x", 2 << 20) + "\"><PARAM id=\"Age\" value=\"0.25\"/></parameters>", false },
    };

    // Each case uses a fresh processor with Age set to 0.3, so an accepted block moves Age to 0.25
    // and a refused one leaves it at 0.3.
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
    // The preset's root type is "preset". The block saved after applying it must still use the
    // root tag "parameters", and must restore both into a new instance and over a changed one.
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
    // Power is set to 0 first, so the check that follows shows it is reset to 1 by a PARAM that
    // carries no value.
    kvtest::setParameter (reopened, KVParameterId::POWER, 0.0f);
    restore (reopened, rawHostBlock ("<preset presetCategory=\"USER PRESETS\" presetName=\"ODD\">"
                                     "<PARAM id=\"Age\" value=\"0.25\"/><PARAM id=\"Noise type\" value=\"1\"/>"
                                     "<PARAM id=\"Power\"/></preset>"));
    EXPECT_NEAR (plainValue (reopened, KVParameterId::AGE), 0.25f, 1.0e-6f);
    EXPECT_EQ (plainValue (reopened, KVParameterId::NOISE_TYPE), 1.0f);
    EXPECT_EQ (plainValue (reopened, KVParameterId::POWER), 1.0f); // never written: it was at its default
    EXPECT_EQ (reopened.getProgramName (0), "ODD");
}

// Unlike the previous test, here Power has no child at all, so it keeps 0, just as the absent Bias
// keeps 0.9.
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
    // The saved root holds exactly 18 children, none of which comes from the unknown "Tape speed"
    // or EXTRA entries.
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
        // Each call sets the category and the name together. The saving thread checks that it
        // never sees the category from one call with the name from another.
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

    // The main thread keeps switching the pair until the other thread has finished 2000 saves, so
    // the two overlap for the whole run.
    for (int i = 0; saves < 2000; ++i)
        setPair (i % 2 == 0);

    // The thread is stopped and joined before mixed is read, so every count is included.
    done = true;
    autosave.join();
    EXPECT_EQ (mixed.load(), 0);
}

namespace
{
    // A block as the plug-in writes it, with the given texts in place of the
    // preset name and the Age value and with the given markup after the Age
    // child. With the defaults it loads (Age 0.25), so each refused case
    // below is one fault away from a block that loads.
    std::string stateText (const std::string& inside = {}, const std::string& age = "0.25",
                           const std::string& name = "FX VIBRATO")
    {
        // The text starts with an XML declaration and a space before the root.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters presetCategory=\"FX\" presetName=\""
               + name + "\"><PARAM id=\"Age\" value=\"" + age + "\"/>" + inside + "</parameters>";
    }

    std::string repeated (const std::string& text, int times)
    {
        std::string result;

        for (int i = 0; i < times; ++i)
            result += text;

        return result;
    }

    // Writes both header fields exactly as given and adds no final zero, so lengths that are wrong
    // or cut short can be tested.
    juce::MemoryBlock blockWithHeader (juce::uint32 magic, juce::uint32 declaredLength, const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt ((int) declaredLength);
        out.write (text.data(), text.size());
        return out.getMemoryBlock();
    }

    std::vector<float> parameterValues (KVProcessor& p)
    {
        std::vector<float> values;

        // Collects the 0 to 1 values in parameter order, so comparing two vectors covers every
        // parameter.
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());

        return values;
    }

    // A refused block leaves every parameter and the preset shown as they were.
    void expectRefused (KVProcessor& p, const juce::MemoryBlock& block)
    {
        // A known state is set first, so any partial application of the block would change at
        // least one compared value.
        kvtest::setParameter (p, KVParameterId::AGE, 0.3f);
        p.currentPreset.set ({}, "DEFAULT");
        const auto before = parameterValues (p);

        restore (p, block);

        EXPECT_EQ (parameterValues (p), before);
        EXPECT_EQ (p.getProgramName (0), "DEFAULT");
    }

    bool reads (const juce::MemoryBlock& block)
    {
        // An invalid tree means the reader refused the bytes.
        return KVHostStateReader::read (block.getData(), block.getSize()).isValid();
    }

    juce::File stateFuzzFolder (const char* name)
    {
        // KV_SOURCE_DIR names the source tree, so the fuzz folders are found wherever the test
        // runs from.
        return juce::File (KV_SOURCE_DIR).getChildFile ("tests/fuzz").getChildFile (name);
    }
}

TEST (KVProcessorState, BlocksOutsideTheWrittenShapeAreRefused)
{
    // This first confirms that the default text loads, so each refusal below comes from the one
    // change made to it.
    KVProcessor p;
    restore (p, rawHostBlock (stateText()));
    ASSERT_NEAR (plainValue (p, KVParameterId::AGE), 0.25f, 1.0e-6f);

    // A std::string holding a zero byte; a zero inside a string literal would end the C string
    // early.
    const auto nul = std::string (1, '\0');
    const auto block = [] (const std::string& text) { return rawHostBlock (text); };
    const auto exact = [] (const std::string& text) { return blockWithHeader (binaryXmlMagic, (juce::uint32) text.size(), text); }; // no zero after the text
    const auto valid = stateText();
    // Returns valid up to and including the first occurrence of marker. For example, upTo ("/>")
    // ends right after the Age element.
    const auto upTo = [&valid] (const std::string& marker) { return valid.substr (0, valid.find (marker) + marker.size()); };

    // The reader refuses each of these.
    const std::pair<const char*, juce::MemoryBlock> unreadable[] = {
        // What was found: each hung, crashed or read out of bounds before.
        { "the 21-byte block that hung the parser", block ("<a><?x?>y</a>") },
        { "processing instruction inside an element", block (stateText ("<a><?x?>y</a>")) },
        { "zero after \"&#x\", then 300,000 levels", block (stateText ("&#x" + nul + repeated ("<a>", 300000))) },
        { "text ends in a hexadecimal reference", exact (upTo ("/>") + "&#x4") },
        { "text ends in a decimal reference", exact (upTo ("/>") + "&#65") },
        { "text ends in a named entity", exact (upTo ("/>") + "&am") },
        { "text ends in '&'", exact (upTo ("/>") + "&") },
        { "value ends in a reference", exact (upTo ("presetName=\"") + "&#x4") },
        { "text ends in a lead byte", exact (valid + "\xc3") },
        { "text ends in a four-byte lead", exact (valid + "\xf0\x9f") },
        // Zero bytes, lengths and headers.
        { "zero byte in a value", block (stateText ({}, "0.25", "FX" + nul + "VIBRATO")) },
        { "zero byte between elements", block (stateText (nul)) },
        { "declared length beyond the block", blockWithHeader (binaryXmlMagic, (juce::uint32) valid.size() + 1, valid) },
        { "declared length cuts the text", blockWithHeader (binaryXmlMagic, (juce::uint32) valid.size() - 1, valid) },
        { "declared length 0", blockWithHeader (binaryXmlMagic, 0, valid) },
        { "declared length 0xffffffff", blockWithHeader (binaryXmlMagic, 0xffffffff, valid) },
        { "another magic number", blockWithHeader (0x21324357, (juce::uint32) valid.size(), valid) },
        { "the header alone", blockWithHeader (binaryXmlMagic, 0, {}) },
        { "over 1 MiB", block (stateText ({}, "0.25", std::string (KVHostStateReader::maxStateBytes, 'x'))) },
        // Not UTF-8, or control characters.
        { "overlong '<'", block (stateText ("\xc0\xbc")) },
        { "overlong three-byte form", block (stateText ({}, "0.25", "\xe0\x80\xaf")) },
        { "surrogate", block (stateText ({}, "0.25", "\xed\xa0\x80")) },
        { "past U+10FFFF", block (stateText ({}, "0.25", "\xf4\x90\x80\x80")) },
        { "lead byte 0xff", block (stateText ({}, "0.25", "\xff")) },
        { "lone continuation byte", block (stateText ({}, "0.25", "\x80")) },
        { "lead byte without its continuation", block (stateText ({}, "0.25", "\xc3(")) },
        { "raw control character", block (stateText ({}, "0.25", "\x01")) },
        { "byte order mark", block ("\xef\xbb\xbf" + valid) },
        // Markup never written.
        { "declaration after white space", block (" " + valid) },
        { "\"?>\" in a declaration's value", block ("<?xml version=\"1.0?>\"?>" + valid.substr (valid.find ('<', 1))) },
        { "declaration inside the root", block (stateText ("<?xml version=\"1.0\"?>")) },
        { "declaration after the root", block (valid + "<?xml version=\"1.0\"?>") },
        { "processing instruction at the start", block ("<?php x?>" + valid.substr (valid.find ('<', 1))) },
        { "comment", block (stateText ("<!-- x -->")) },
        { "CDATA", block (stateText ("<![CDATA[x]]>")) },
        { "document type with an entity", block ("<!DOCTYPE p [<!ENTITY e \"x\">]>" + valid.substr (valid.find ('<', 1))) },
        { "text content", block (stateText ("x")) },
        { "a reference as content", block (stateText ("&lt;a/&gt;")) },
        { "a second root", block (valid + "<parameters/>") },
        { "text after the root", block (valid + "x") },
        { "unclosed root", block (valid.substr (0, valid.rfind ("</"))) },
        { "mismatched closing tag", block (stateText ("<a></b>")) },
        { "closing tag without its element", block (stateText ("</a>")) },
        { "space after '<'", block (stateText ("< a/>")) },
        { "one past the nesting limit", block (stateText (repeated ("<a>", KVHostStateReader::maxNestingDepth) + repeated ("</a>", KVHostStateReader::maxNestingDepth))) },
        // Names and attributes.
        { "'-' in a tag", block (stateText ("<a-b/>")) },
        { "':' in an attribute name", block (stateText ("<a base64:x=\"AA\"/>")) },
        { "'.' in an attribute name", block (stateText ("<a x.y=\"1\"/>")) },
        { "non-ASCII letter in a tag", block (stateText ("<\xc3\xa9/>")) },
        { "repeated attribute", block (stateText ("<a x=\"1\" x=\"2\"/>")) },
        { "attributes without space between", block (stateText ("<a x=\"1\"y=\"2\"/>")) },
        { "unquoted value", block (stateText ("<a x=1/>")) },
        { "attribute without a value", block (stateText ("<a x/>")) },
        { "'<' in a value", block (stateText ({}, "0.25", "a<b")) },
        { "unclosed value", block (upTo ("presetName=\"") + "FX") },
        // References.
        { "entity not predefined", block (stateText ({}, "0.25", "&nbsp;")) },
        { "entity in capitals", block (stateText ({}, "0.25", "&AMP;")) },
        { "entity without ';'", block (stateText ({}, "0.25", "&amp x")) },
        { "reference to zero", block (stateText ({}, "0.25", "&#0;")) },
        { "reference past what the framework writes", block (stateText ({}, "0.25", "&#4194304;")) },
        { "hexadecimal reference past that", block (stateText ({}, "0.25", "&#x400000;")) },
        { "reference of 30 digits", block (stateText ({}, "0.25", "&#" + std::string (29, '9') + "1;")) },
        { "reference with leading zeros past 7 digits", block (stateText ({}, "0.25", "&#00000065;")) },
        { "hexadecimal reference past 6 digits", block (stateText ({}, "0.25", "&#x0000041;")) },
        { "reference without digits", block (stateText ({}, "0.25", "&#;")) },
        { "hexadecimal reference without digits", block (stateText ({}, "0.25", "&#x;")) },
        { "'X' for hexadecimal", block (stateText ({}, "0.25", "&#X41;")) },
        { "reference without ';'", block (stateText ({}, "0.25", "&#65 ")) },
    };

    // Each block must fail in the reader on its own and must also leave the processor unchanged.
    for (const auto& [what, bytes] : unreadable)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (reads (bytes));
        expectRefused (p, bytes);
    }

    // The reader takes these; the value is no finite number, so the block is
    // refused as a whole.
    const std::string notNumbers[] = {
        "0.2e4294967296",
        "1e-4294967296",
        "1e2147483648",
        "0.2e1000",
        "abc",
        "",
        " 0.25",
        "0.25 ",
        "+0.25",
        ".25",
        "25.",
        "0x1",
        "1e",
        "1e+",
        "--1",
        "1,5",
        "0.25abc",
        "\xd9\xa1",
        "nan",
        "-inf",
        "Infinity",
        "1e39",
        "1e999",
        "1" + std::string (32, '0') + ".0",
    };

    for (const auto& value : notNumbers)
    {
        SCOPED_TRACE (value);
        // ASSERT_TRUE makes sure the refusal below comes from the value and not from the markup.
        ASSERT_TRUE (reads (rawHostBlock (stateText ({}, value))));
        expectRefused (p, rawHostBlock (stateText ({}, value)));
    }
}

namespace
{
    // One block to restore. seed is set only for blocks written out as fuzz seeds.
    struct WrittenBlock
    {
        juce::String what;
        juce::MemoryBlock block;
        bool current;               // as this build writes it: saved again, the same bytes
        const char* seed = nullptr; // file name among the state fuzzer's seeds
    };

    juce::MemoryBlock binaryXml (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        // Uses the framework's own writer, which produces the same layout rawHostBlock builds by
        // hand.
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    // Blocks as this build and earlier ones wrote them: the state at the
    // defaults, after every factory preset, with odd preset names and values;
    // and trees that earlier builds kept as the state (the applied preset's
    // own root type and properties, "Noise type" as an integer, no "Power",
    // extra content of a user preset), written by the framework as then, on
    // one line and on many.
    std::vector<WrittenBlock> writtenBlocks()
    {
        // A single instance is saved at its defaults, after each factory preset, with odd names,
        // and with Power off, so each block follows on from the state before it.
        std::vector<WrittenBlock> blocks;
        KVProcessor p;
        blocks.push_back ({ "defaults", saved (p), true, "defaults" });

        for (auto& [category, presets] : p.presetManager->presetsByCategory)
        {
            for (auto& preset : presets)
            {
                // The preset name is set before the preset is read, so the saved block carries the
                // category and name together with the values.
                p.currentPreset.set (category, preset->name);
                const auto stream = preset->getDataStream();
                p.readStateInformation (stream.get());
                // blocks.size() is 1 only for the first preset, since the defaults block is
                // already in the list, so only that preset gets a seed file name.
                blocks.push_back ({ preset->name, saved (p), true, blocks.size() == 1 ? "factory-preset" : nullptr });
            }
        }

        // These names cover markup characters, non-ASCII text, white space, control characters,
        // invalid UTF-8 and text that looks like references or markup ends.
        const std::pair<const char*, const char*> oddNames[] = {
            { "name-markup", "A&B <C> \"D\" 'E'" },
            { "name-non-ascii", "\xc3\x9cn\xc3\xaf"
                                "c\xc3\xb6"
                                "d\xc3\xa9 \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x9b" },
            { "name-white-space", "tab\there\nline\rend " },
            { "name-control", "\x01\x1f\x7f\xc2\x85" },
            { "name-not-utf8", "caf\xe9 \xed\xa0\x80 \xf4\x90\x80\x80 \xff\xbf\xbf\xbf" },
            { "name-references", "&#65; &amp; ]]> ?>" },
        };

        for (const auto& [seed, name] : oddNames)
        {
            // As a file name gives it, whatever its bytes.
            p.currentPreset.set (KVPresetFormat::userCategory, juce::String (juce::CharPointer_UTF8 (name)));
            blocks.push_back ({ seed, saved (p), true, seed });
        }

        kvtest::setParameter (p, KVParameterId::AGE, 1.0f);
        kvtest::setParameter (p, KVParameterId::POWER, 0.0f);
        blocks.push_back ({ "power off", saved (p), true, "power-off" });

        juce::ValueTree preset ("preset", { { "selected_category", "" }, { "selected_preset", "" } });

        // Values as presets may hold them: an integer, doubles that the
        // framework writes with an exponent, a string.
        const juce::var values[] = { 2, 1.0e-7, 1.0e7, 0.9999999, "0.5", (double) 0.1f };
        int index = 0;

        for (auto* id : KVParameterId::all)
            if (juce::String (id) != KVParameterId::POWER)
                preset.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", values[index++ % 6] } }), nullptr);

        // Under the fourth child goes a chain of 15 EXTRA_n elements. Each one carries markup
        // characters and a newline in its "note" property.
        auto extra = preset.getChild (3);

        for (int level = 0; level < 15; ++level)
        {
            extra.appendChild (juce::ValueTree ("EXTRA_" + juce::String (level), { { "note", "<&\"'>\n" }, { "count", level } }), nullptr);
            // Steps into the new child, so the next level is appended beneath it.
            extra = extra.getChild (0);
        }

        preset.setProperty ("presetCategory", KVPresetFormat::userCategory, nullptr);
        preset.setProperty ("presetName", "ODD", nullptr);
        // current is false because a restored processor would not save these same bytes back.
        blocks.push_back ({ "an earlier build's state after a user preset", binaryXml (preset), false, "earlier-user-preset" });
        // toString writes the XML across several lines, unlike the single-line binary form above.
        blocks.push_back ({ "the same on many lines", rawHostBlock (preset.createXml()->toString()), false, "earlier-many-lines" });

        return blocks;
    }

    juce::Array<juce::File> filesIn (const char* folder)
    {
        auto files = stateFuzzFolder (folder).findChildFiles (juce::File::findFiles, false);
        // Sorting keeps the file order the same from one run to the next.
        files.sort();
        return files;
    }
}

// Every block written now or by earlier builds reads as the framework's
// parser read it, and restores whole.
TEST (KVProcessorState, WrittenBlocksReadAsTheFrameworkReadThem)
{
    auto blocks = writtenBlocks();

    // KV_STATE_SEED_DIR=<folder> writes them out as the state fuzzer's seeds.
    if (const auto* seedFolder = std::getenv ("KV_STATE_SEED_DIR"))
        for (const auto& written : blocks)
            if (written.seed != nullptr)
                juce::File (seedFolder).getChildFile (written.seed).replaceWithData (written.block.getData(), written.block.getSize());

    for (const auto& file : filesIn ("state-seeds"))
    {
        // Seed files from the folder are added as blocks that are not current, so they are
        // compared with the framework's reading but not re-saved.
        blocks.push_back ({ "seed " + file.getFileName(), {}, false });
        ASSERT_TRUE (file.loadFileAsData (blocks.back().block));
    }

    // One instance restores them all, as a host's undo would: a block holds
    // every parameter it sets and both preset properties.
    KVProcessor restoring;

    for (const auto& [what, block, current, seed] : blocks)
    {
        SCOPED_TRACE (what);
        // The reader's tree must be equivalent to the tree the framework builds from its own XML
        // reading of the same bytes.
        const auto tree = KVHostStateReader::read (block.getData(), block.getSize());
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (tree.isEquivalentTo (juce::ValueTree::fromXml (*xml)));

        restore (restoring, block);
        // A block without presetName must show DEFAULT.
        EXPECT_EQ (restoring.getProgramName (0), tree.getProperty ("presetName", "DEFAULT").toString());

        for (const auto& child : tree)
        {
            const auto id = child["id"].toString();

            // The stored value as its parameter takes it (a switch snaps it).
            if (const auto* parameter = restoring.parameterState.getParameter (id))
            {
                // The stored text is taken as a double, then sent through the parameter's 0 to 1
                // conversion and back. This way any snapping or clamping the parameter applies is
                // part of the expected value.
                const auto stored = (float) child["value"].toString().getDoubleValue();
                EXPECT_EQ (plainValue (restoring, id.toRawUTF8()), parameter->convertFrom0to1 (parameter->convertTo0to1 (stored))) << id;
            }
        }

        if (current)
        {
            // Blocks in the current layout must save back byte for byte.
            EXPECT_EQ (saved (restoring), block);
        }
    }
}

// Values read as they always were, in every form the framework writes.
TEST (KVProcessorState, PlainDecimalNumbersReadAsBefore)
{
    // Text that is an integer within 32-bit range stays an int. "2147483648", "007" and "-0"
    // become doubles, and the isInt check enforces this.
    const std::pair<const char*, juce::var> cases[] = {
        { "0", 0 },
        { "1", 1 },
        { "2", 2 },
        { "-1", -1 },
        { "2147483647", 2147483647 },
        { "-2147483648", (int) -2147483648LL },
        { "0.0", 0.0 },
        { "1.0", 1.0 },
        { "0.5", 0.5 },
        { "0.1000000014901161", 0.1000000014901161 },
        { "-0.25", -0.25 },
        { "7.6378e-1", 0.76378 },
        { "1.0e-7", 1.0e-7 },
        { "9.99999993922529e-8", 9.99999993922529e-8 },
        { "1.0E2", 100.0 },
        { "1e+2", 100.0 },
        { "-3.7e-27", -3.7e-27 },
        { "2147483648", 2147483648.0 },
        { "007", 7.0 },
        { "-0", 0.0 },
    };

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        const auto number = KVHostStateReader::readNumber (text);
        ASSERT_TRUE (number.has_value());
        EXPECT_EQ (number->isInt(), expected.isInt());
        EXPECT_EQ ((double) *number, (double) expected);
    }
}

// Every input that ever broke the host state's reading (the faults found,
// and what the state fuzzer found since) is refused whole: as the host
// gives it, and with its declared length fitted to the bytes (up to a final
// zero) as the fuzzer also tries it.
TEST (KVProcessorState, CommittedStateFuzzFindingsAreRefused)
{
    const auto files = filesIn ("state-regressions");
    // This assertion makes a missing or empty folder fail rather than pass with nothing checked.
    ASSERT_FALSE (files.isEmpty());
    KVProcessor p;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        expectRefused (p, bytes);

        // For blocks longer than the 8-byte header, the declared length is rewritten to the byte
        // count after the header, not counting a final zero. A 20-byte block ending in zero gets
        // 11. The field is stored little-endian, the same as writeInt.
        if (bytes.getSize() > 8)
        {
            auto fitted = bytes;
            const auto finalZero = bytes[(int) bytes.getSize() - 1] == 0 ? 1u : 0u;
            const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (bytes.getSize() - 8 - finalZero));
            fitted.copyFrom (&length, 4, 4);
            expectRefused (p, fitted);
        }
    }
}
