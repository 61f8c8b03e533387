/*
 * Tests that KVPresetStreamCheck refuses serialised ValueTree streams the framework's reader
 * cannot handle, and that KVPresetManager::readUserPresetData returns an empty block for them
 * while passing factory presets through unchanged. The helpers build byte blocks from the default
 * preset's tree, sometimes with the Age value replaced. Each block goes either straight to
 * isSafeToRead or through readUserPresetData into KVProcessor::readStateInformation. The cases
 * cover the committed fuzz corpus, named inputs that broke the reader, hand-made corrupt streams,
 * the maxPresetBytes size limit, non-finite values and the maxNestingDepth limit.
 */
#include "presets/KVPresetManager.h"
#include "presets/KVPresetStreamCheck.h"
#include "processor/KVProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The folder is found from KV_SOURCE_DIR, so the tests read the committed corpus files
    // wherever the build runs.
    juce::File corpusFolder()
    {
        return juce::File (KV_SOURCE_DIR).getChildFile ("tests/fuzz/corpus");
    }

    // The stream wraps the caller's block without copying it, which is fine because the stream
    // dies inside this call. The tests read an empty result as a refusal.
    juce::MemoryBlock readAsUserPreset (const juce::MemoryBlock& bytes)
    {
        juce::MemoryInputStream file (bytes, false);
        return KVPresetManager::readUserPresetData (file);
    }

    // The output is the binary form that ValueTree::readFromStream reads back, the same form the
    // preset payloads use.
    juce::MemoryBlock serialise (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    // Turns the default preset's bytes into an editable tree, so tests can change one value and
    // serialise it again.
    juce::ValueTree defaultTree()
    {
        juce::SharedResourcePointer<KVPresetManager> manager;
        auto stream = manager->getDefaultPreset()->getDataStream();
        return juce::ValueTree::readFromStream (*stream);
    }

    // The value property takes any var type, so callers can store NaN, infinity or text where a
    // number normally sits.
    juce::MemoryBlock defaultWithAge (const juce::var& age)
    {
        auto tree = defaultTree();
        tree.getChildWithProperty ("id", "Age").setProperty ("value", age, nullptr);
        return serialise (tree);
    }

    // getValue is the normalised value, so after any load each parameter must be finite and within
    // 0 to 1. getName (64) labels the failing parameter.
    void expectParametersInRange (KVProcessor& p)
    {
        for (auto* parameter : p.getParameters())
        {
            const auto value = parameter->getValue();
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << parameter->getName (64);
        }
    }
}

// Every input the fuzzer has kept (crashes, hangs and runaway allocations it
// found, now refused) goes the whole way from file bytes to the processor.
TEST (KVPresetStreamCheck, CommittedFuzzCorpusIsReadSafely)
{
    // A non-recursive search. The assertion makes a missing or empty corpus folder fail instead of
    // passing with nothing checked.
    const auto files = corpusFolder().findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty());

    // One processor serves every file, so each file is applied on top of whatever the previous one
    // left. Only the range of the parameters is checked.
    KVProcessor p;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::FileInputStream input (file);
        // A refused file yields an empty block, and that empty block is still applied, so refusal
        // must also leave the parameters in range.
        const auto data = KVPresetManager::readUserPresetData (input);

        juce::MemoryInputStream stream (data, false);
        p.readStateInformation (&stream);
        expectParametersInRange (p);
    }
}

// Each named file must fail isSafeToRead and also come back empty from readUserPresetData, which
// shows the manager applies the check. The assertion stops the test if a corpus file is missing.
TEST (KVPresetStreamCheck, InputsThatBrokeTheReaderAreRefused)
{
    // What each did to the framework's reader before the check.
    const char* const refused[] = {
        "child-count-overflows-reserve",    // int overflow sizing the child array
        "child-count-reserves-gigabytes",   // a 13 GB allocation
        "property-count-loops-for-minutes", // a billion reads past the end
        "nan-double-as-identifier",         // NaN converted to int as text
    };

    for (const auto* name : refused)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (corpusFolder().getChildFile (name).loadFileAsData (bytes)) << name;
        EXPECT_FALSE (KVPresetStreamCheck::isSafeToRead (bytes.getData(), bytes.getSize())) << name;
        EXPECT_EQ (readAsUserPreset (bytes).getSize(), 0u) << name;
    }
}

// The framework's reader copes with these by asserting and reading on; a
// stream that holds one is corrupt and never reaches it.
TEST (KVPresetStreamCheck, StreamsTheReaderCallsCorruptAreRefused)
{
    // Explicit lengths are needed because the literals contain zero bytes that a plain string
    // constructor would stop at.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "property without a name", juce::MemoryBlock ("n\0\x01\x01\0\0\0", 7) },
        { "five-byte count", juce::MemoryBlock ("n\0\x05\x01\0\0\0\0\0", 9) },
    };

    for (const auto& [label, bytes] : cases)
        EXPECT_FALSE (KVPresetStreamCheck::isSafeToRead (bytes.getData(), bytes.getSize())) << label;
}

// Covers the default preset and every preset of every category. MemoryBlock equality compares
// contents, so each payload must come back from readUserPresetData byte for byte.
TEST (KVPresetStreamCheck, EveryFactoryPresetPasses)
{
    juce::SharedResourcePointer<KVPresetManager> manager;
    std::vector<KVPreset*> presets { manager->getDefaultPreset() };

    for (auto& entry : manager->presetsByCategory)
        for (auto& preset : entry.second)
            presets.push_back (preset.get());

    for (auto* preset : presets)
    {
        juce::MemoryBlock bytes;
        preset->getDataStream()->readIntoMemoryBlock (bytes);
        EXPECT_TRUE (KVPresetStreamCheck::isSafeToRead (bytes.getData(), bytes.getSize())) << preset->name;
        EXPECT_EQ (readAsUserPreset (bytes), bytes) << preset->name;
    }
}

TEST (KVPresetStreamCheck, FileFarLargerThanAPresetIsNotAPreset)
{
    // setSize with true zero-fills the added space. A block padded to exactly maxPresetBytes is
    // still accepted and returned whole.
    auto atLimit = serialise (defaultTree());
    atLimit.setSize (KVPresetStreamCheck::maxPresetBytes, true);
    EXPECT_EQ (readAsUserPreset (atLimit), atLimit);

    auto overLimit = atLimit;
    // One byte past the limit makes readUserPresetData return an empty block.
    overLimit.setSize (KVPresetStreamCheck::maxPresetBytes + 1, true);
    EXPECT_EQ (readAsUserPreset (overLimit).getSize(), 0u);

    // A huge stream is not read past the limit.
    struct Endless : juce::InputStream
    {
        // The stream reports an unknown length, is never exhausted and fills every read with 'x'.
        // Only a cap on how much is read can stop readUserPresetData here.
        juce::int64 getTotalLength() override { return -1; }
        bool isExhausted() override { return false; }
        int read (void* dest, int n) override
        {
            std::memset (dest, 'x', (size_t) n);
            position += n;
            return n;
        }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64) override { return false; }
        juce::int64 position = 0;
    } endless;

    EXPECT_EQ (KVPresetManager::readUserPresetData (endless).getSize(), 0u);
    // The reader may take at most one byte beyond maxPresetBytes, which is enough to see that the
    // limit is exceeded.
    EXPECT_LE (endless.position, (juce::int64) KVPresetStreamCheck::maxPresetBytes + 1);
}

TEST (KVPresetStreamCheck, NotANumberNeverReachesAParameter)
{
    // Each of these non-finite values, including text that parses as NaN, must fail the check
    // before any parameter sees it.
    const std::pair<const char*, juce::var> cases[] = {
        { "NaN double", std::nan ("") },
        { "infinite double", std::numeric_limits<double>::infinity() },
        { "text reading as NaN", "nan" },
    };

    for (const auto& [label, value] : cases)
    {
        const auto bytes = defaultWithAge (value);
        EXPECT_FALSE (KVPresetStreamCheck::isSafeToRead (bytes.getData(), bytes.getSize())) << label;
    }

    // Other value types convert as the parameter state converts them.
    KVProcessor p;
    // The text "0.3" passes the check, and the parameter state turns it into the plain value 0.3.
    const auto asText = readAsUserPreset (defaultWithAge ("0.3"));
    ASSERT_GT (asText.getSize(), 0u);
    juce::MemoryInputStream stream (asText, false);
    p.readStateInformation (&stream);
    EXPECT_FLOAT_EQ (p.parameterState.getRawParameterValue (KVParameterId::AGE)->load(), 0.3f);
}

TEST (KVPresetStreamCheck, DeepNestingIsRefused)
{
    // Builds a chain of depth children below the root, each the only child of the one before.
    auto nestedTrees = [] (int depth) {
        juce::ValueTree root ("n");
        auto node = root;

        for (int i = 0; i < depth; ++i)
        {
            juce::ValueTree child ("n");
            node.appendChild (child, nullptr);
            node = child;
        }

        return serialise (root);
    };

    // Wraps the integer 1 in depth single-element arrays and stores the result as one property on
    // the root.
    auto nestedArrays = [] (int depth) {
        juce::var value (1);

        for (int i = 0; i < depth; ++i)
            value = juce::Array<juce::var> { value };

        juce::ValueTree root ("n");
        root.setProperty ("v", value, nullptr);
        return serialise (root);
    };

    // A tree chain of exactly maxNestingDepth is accepted, while the array limit tested here sits
    // one lower, at maxNestingDepth - 1.
    for (const auto& bytes : { nestedTrees (KVPresetStreamCheck::maxNestingDepth),
                               nestedArrays (KVPresetStreamCheck::maxNestingDepth - 1) })
        EXPECT_TRUE (KVPresetStreamCheck::isSafeToRead (bytes.getData(), bytes.getSize()));

    // A tree one level past the limit is refused, and so is a depth of 5000 for either form.
    for (const auto& bytes : { nestedTrees (5000), nestedArrays (5000),
                               nestedTrees (KVPresetStreamCheck::maxNestingDepth + 1) })
        EXPECT_FALSE (KVPresetStreamCheck::isSafeToRead (bytes.getData(), bytes.getSize()));
}
