#include "support/Fingerprint.h"

#include <gtest/gtest.h>

#include <map>

// The stage tests prove each stage against its reference; this pins what
// joins them (chain order, input guard, gains, mono fold, power mixer) and
// everything else the whole processor does, bit for bit. A change meant to
// alter the sound rewrites the hashes with `make fingerprint-hashes`.
TEST (ChainFingerprint, MatchesThePinnedHashes)
{
    const auto file = juce::File (KV_SOURCE_DIR).getChildFile ("tests/fingerprint/PinnedHashes.txt");
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

    juce::StringArray pinnedToolchain;
    std::map<juce::String, juce::String> pinned; // name -> hash

    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        if (line.startsWith ("#") || line.trim().isEmpty())
            continue;

        if (line.contains (": "))
            pinnedToolchain.add (line);
        else
            pinned[line.fromFirstOccurrenceOf ("  ", false, false)] = line.upToFirstOccurrenceOf ("  ", false, false);
    }

    // The tape model turns a last-bit difference of the C library's
    // functions into an audible one: other toolchains render other bits.
    const auto toolchain = kvtest::fingerprint::toolchain();

    if (toolchain != pinnedToolchain)
        GTEST_SKIP() << "the hashes were made with " << pinnedToolchain.joinIntoString (", ")
                     << "; this build has " << toolchain.joinIntoString (", ");

    std::map<juce::String, juce::String> rendered;

    for (const auto& line : kvtest::fingerprint::renderPinned())
        rendered[line.fromFirstOccurrenceOf ("  ", false, false)] = line.upToFirstOccurrenceOf ("  ", false, false);

    ASSERT_EQ (rendered.size(), pinned.size());

    for (const auto& [name, hash] : rendered)
        EXPECT_EQ (hash, pinned[name]) << name << " (after a change meant to alter the sound: make fingerprint-hashes)";
}
