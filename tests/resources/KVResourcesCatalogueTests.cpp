/*
 * Checks the generated resource catalogues as a set: samples, fonts, images and factory presets,
 * each included only when its header exists. resourceNameFor and nameHash rebuild the
 * resource-name rule and the signed-byte lookup hash independently, and every present catalogue is
 * checked against both. The sample lookup is probed with near misses and hash twins to show it
 * matches on the hash alone. The last tests decode the bundled FLAC recordings and check their
 * format, length, loop seam, noise level and silent stretches.
 */
#include <KV_Resources_Samples.h>

#if __has_include(<KV_Resources_Fonts.h>)
#include <KV_Resources_Fonts.h>
#endif
#if __has_include(<KV_Resources_Images.h>)
#include <KV_Resources_Images.h>
#endif
#if __has_include(<KV_Resources_Cassette_Images.h>)
#include <KV_Resources_Cassette_Images.h>
#endif
#if __has_include(<KV_FactoryPresets_BASS.h>)
#include <KV_FactoryPresets_BASS.h>
#endif
#if __has_include(<KV_FactoryPresets_SYNTHS.h>)
#include <KV_FactoryPresets_SYNTHS.h>
#endif
#if __has_include(<KV_FactoryPresets_DEFAULT.h>)
#include <KV_FactoryPresets_DEFAULT.h>
#endif

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // Gathers one catalogue's name arrays, size and lookup function so a single loop can check
    // every catalogue the same way.
    struct Catalogue
    {
        const char* name;
        const char* const* resourceNames;
        const char* const* fileNames;
        int size;
        const char* (*lookup) (const char*, int&);
    };

// Builds a Catalogue from a catalogue namespace, using the namespace's spelling as its trace name.
#define KV_CATALOGUE(ns) \
    Catalogue { #ns, ns::namedResourceList, ns::originalFilenames, ns::namedResourceListSize, ns::getNamedResource }

    const std::vector<Catalogue>& catalogues()
    {
        // Built on the first call. Entries whose headers are absent are left out, so the list
        // holds one to seven catalogues.
        static const std::vector<Catalogue> all
        {
            KV_CATALOGUE (KV_Resources_Samples),
#if __has_include(<KV_Resources_Fonts.h>)
                KV_CATALOGUE (KV_Resources_Fonts),
#endif
#if __has_include(<KV_Resources_Images.h>)
                KV_CATALOGUE (KV_Resources_Images),
#endif
#if __has_include(<KV_Resources_Cassette_Images.h>)
                KV_CATALOGUE (KV_Resources_Cassette_Images),
#endif
#if __has_include(<KV_FactoryPresets_BASS.h>)
                KV_CATALOGUE (KV_FactoryPresets_BASS),
#endif
#if __has_include(<KV_FactoryPresets_SYNTHS.h>)
                KV_CATALOGUE (KV_FactoryPresets_SYNTHS),
#endif
#if __has_include(<KV_FactoryPresets_DEFAULT.h>)
                KV_CATALOGUE (KV_FactoryPresets_DEFAULT),
#endif
        };

        return all;
    }

#undef KV_CATALOGUE

    // The lookup key: h = 31 h + c over the name's bytes, each taken as a
    // signed byte, modulo 2^32.
    std::uint32_t nameHash (const char* name)
    {
        std::uint32_t h = 0;

        for (; *name != 0; ++name)
            h = 31u * h + (std::uint32_t) (std::int32_t) (signed char) *name;

        return h;
    }

    // "808 BASS-DIRT.kvpreset" -> "_808_BASSDIRT_kvpreset"
    std::string resourceNameFor (const std::string& file)
    {
        std::string name;

        for (auto c : file)
        {
            // Hyphens are dropped, not replaced.
            if (c == '-')
                continue;

            // Dots and spaces both become underscores; every other byte, letter case included, is
            // kept.
            name += (c == '.' || c == ' ') ? '_' : c;
        }

        // A name starting with a digit gets a leading underscore, as in _808_...; an empty file
        // name stays empty.
        if (! name.empty() && name[0] >= '0' && name[0] <= '9')
            name.insert (0, "_");

        return name;
    }

    // Expected facts about one bundled FLAC: the embedded data and size the catalogue must return,
    // its bit depth, and its length in seconds at 44.1 kHz.
    struct Recording
    {
        const char* file;
        const char* data;
        int size;
        int bits;
        double seconds;
    };

    // Listed in the sample catalogue's order, which the first test relies on by pairing row i with
    // entry i.
    const Recording recordings[] = {
        { "bad_cable.flac", KV_Resources_Samples::bad_cable_flac, KV_Resources_Samples::bad_cable_flacSize, 16, 38.25 },
        { "noise_1.flac", KV_Resources_Samples::noise_1_flac, KV_Resources_Samples::noise_1_flacSize, 24, 17.14 },
        { "noise_2.flac", KV_Resources_Samples::noise_2_flac, KV_Resources_Samples::noise_2_flacSize, 24, 17.14 },
        { "noise_3.flac", KV_Resources_Samples::noise_3_flac, KV_Resources_Samples::noise_3_flacSize, 24, 16.88 },
    };

    float decibels (double linear)
    {
        // Clamps to 1e-12 before the logarithm, so silence gives -240 dB rather than minus
        // infinity.
        return (float) (20.0 * std::log10 (juce::jmax (linear, 1.0e-12)));
    }
}

TEST (KVResourcesCatalogue, SamplesAreListedByFileNameWithTheirData)
{
    ASSERT_EQ (KV_Resources_Samples::namedResourceListSize, 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto& r = recordings[i];
        EXPECT_STREQ (KV_Resources_Samples::originalFilenames[i], r.file);
        EXPECT_EQ (KV_Resources_Samples::namedResourceList[i], resourceNameFor (r.file));

        int size = -1;
        // The lookup must return the very pointer and size of the named data array, not a copy.
        EXPECT_EQ (KV_Resources_Samples::getNamedResource (KV_Resources_Samples::namedResourceList[i], size), r.data);
        EXPECT_EQ (size, r.size);
    }
}

TEST (KVResourcesCatalogue, LookupFindsNothingForNullEmptyFileNamesOrWrongCase)
{
    // The lookup takes resource names, so each of these misses: a null or empty name, the file
    // name with its dot, a name in another case, a name without its suffix, or one with a trailing
    // space.
    const char* const misses[] = { nullptr, "", "noise_1.flac", "NOISE_1_FLAC", "Noise_1_flac", "noise_1", "noise_1_flac ", "bad_cable" };

    for (auto* name : misses)
    {
        // Seeded with a non-zero value to show that a miss resets the size to 0.
        int size = 12345;
        EXPECT_EQ (KV_Resources_Samples::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0);
    }
}

TEST (KVResourcesCatalogue, LookupMatchesTheSignedByteHashWithoutComparingNames)
{
    // Raising one byte by k and lowering the next by 31 k keeps the hash.
    // With k = 5, "fl" becomes "k" and byte -47 (0xD1): equal only if bytes
    // are signed. With k = -1, "fl" becomes "e" and 0x8B (139 unsigned,
    // -117 signed): equal only if bytes were unsigned.
    const char* signedTwin = "noise_1_k\xD1"
                             "ac";
    const char* unsignedTwin = "noise_1_e\x8B"
                               "ac";
    // gMac keeps the hash with ordinary letters: 'g' is one above 'f', and 'M' is 31 below 'l'.
    const char* plainTwin = "noise_1_gMac";

    ASSERT_EQ (nameHash (signedTwin), nameHash ("noise_1_flac"));
    ASSERT_EQ (nameHash (plainTwin), nameHash ("noise_1_flac"));
    ASSERT_NE (nameHash (unsignedTwin), nameHash ("noise_1_flac"));

    // Both twins must return noise_1's data although their text differs, which shows the lookup
    // compares hashes only.
    for (auto* twin : { signedTwin, plainTwin })
    {
        int size = 0;
        EXPECT_EQ (KV_Resources_Samples::getNamedResource (twin, size), KV_Resources_Samples::noise_1_flac);
        EXPECT_EQ (size, KV_Resources_Samples::noise_1_flacSize);
    }

    int size = 1;
    EXPECT_EQ (KV_Resources_Samples::getNamedResource (unsignedTwin, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (KVResourcesCatalogue, EveryCatalogueNamesItsFilesInByteOrderWithDistinctHashes)
{
    for (const auto& cat : catalogues())
    {
        SCOPED_TRACE (cat.name);
        ASSERT_GT (cat.size, 0);
        std::vector<std::uint32_t> hashes;

        for (int i = 0; i < cat.size; ++i)
        {
            // Each resource name must be the mangled form of its own file name.
            EXPECT_EQ (cat.resourceNames[i], resourceNameFor (cat.fileNames[i]));

            // std::strcmp compares bytes as unsigned char: plain byte order.
            if (i > 0)
            {
                EXPECT_LT (std::strcmp (cat.fileNames[i - 1], cat.fileNames[i]), 0)
                    << cat.fileNames[i - 1] << " / " << cat.fileNames[i];
            }

            int size = 0;
            // Every listed name must be found by that catalogue's own lookup, with a positive
            // size.
            EXPECT_NE (cat.lookup (cat.resourceNames[i], size), nullptr) << cat.resourceNames[i];
            EXPECT_GT (size, 0);

            const auto h = nameHash (cat.resourceNames[i]);
            // Each hash must be absent from those seen earlier in the same catalogue, because two
            // names sharing a hash could not be told apart by a hash-only lookup.
            EXPECT_EQ (std::count (hashes.begin(), hashes.end(), h), 0) << cat.resourceNames[i];
            hashes.push_back (h);
        }
    }
}

#if __has_include(<KV_FactoryPresets_SYNTHS.h>)
TEST (KVResourcesCatalogue, SpaceSortsBeforeDotAndDigitsBeforeLetters)
{
    // In byte order, space (0x20) sorts before dot (0x2E) and digits sort before capital letters,
    // so "PAD CHORDS V" precedes "PAD CHORDS." and "808 BASS" precedes "BASS".
    EXPECT_STREQ (KV_FactoryPresets_SYNTHS::originalFilenames[1], "PAD CHORDS V.kvpreset");
    EXPECT_STREQ (KV_FactoryPresets_SYNTHS::originalFilenames[2], "PAD CHORDS.kvpreset");
    EXPECT_STREQ (KV_FactoryPresets_SYNTHS::namedResourceList[1], "PAD_CHORDS_V_kvpreset");

#if __has_include(<KV_FactoryPresets_BASS.h>)
    EXPECT_STREQ (KV_FactoryPresets_BASS::originalFilenames[3], "808 BASS TAPE WARMER.kvpreset");
    EXPECT_STREQ (KV_FactoryPresets_BASS::namedResourceList[3], "_808_BASS_TAPE_WARMER_kvpreset");
    EXPECT_STREQ (KV_FactoryPresets_BASS::originalFilenames[4], "BASS TAPE WARMER.kvpreset");
#endif
}
#endif

TEST (KVResourcesCatalogue, RecordingsDecodeAsStatedAndLoopSeamlessly)
{
    juce::FlacAudioFormat flac;

    for (const auto& r : recordings)
    {
        SCOPED_TRACE (r.file);
        // The true argument gives the reader ownership of the stream, and false tells the stream
        // to read the embedded data in place rather than copy it.
        std::unique_ptr<juce::AudioFormatReader> reader (
            flac.createReaderFor (new juce::MemoryInputStream (r.data, (size_t) r.size, false), true));
        ASSERT_NE (reader, nullptr);

        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, (unsigned int) r.bits);
        // The length must equal seconds x 44100, rounded; for bad_cable.flac, 38.25 x 44100 =
        // 1686825 samples.
        ASSERT_EQ (reader->lengthInSamples, (juce::int64) std::llround (r.seconds * 44100.0));

        const auto n = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> audio (2, n);
        ASSERT_TRUE (reader->read (&audio, 0, n, 0, true, true));

        for (int c = 0; c < 2; ++c)
        {
            const auto* x = audio.getReadPointer (c);
            double stepEnergy = 0.0;

            for (int i = 1; i < n; ++i)
                stepEnergy += (double) (x[i] - x[i - 1]) * (x[i] - x[i - 1]);

            // Across the loop point the signal moves like anywhere else.
            const auto typicalStep = std::sqrt (stepEnergy / (n - 1));
            EXPECT_LE (std::abs (x[0] - x[n - 1]), 4.0 * typicalStep) << "channel " << c;

            // No level jump: the last and first 20 ms sound alike.
            const auto window = 882;
            const auto tail = audio.getRMSLevel (c, n - window, window);
            const auto head = audio.getRMSLevel (c, 0, window);

            // When both ends are below 1e-5 RMS, about -100 dB, the level comparison is skipped.
            if (tail > 1.0e-5f || head > 1.0e-5f)
            {
                EXPECT_NEAR (decibels (tail), decibels (head), 3.0f) << "channel " << c;
            }

            // Peaks must stay below full scale on every channel.
            EXPECT_LT (audio.getMagnitude (c, 0, n), 1.0f) << "channel " << c;
        }
    }
}

TEST (KVResourcesCatalogue, HissSitsBetweenMinus40AndMinus30DecibelsAtFullNoise)
{
    // "Noise" 1 plays a loop at 1.2 x -4.9 dB.
    const auto fullNoise = 1.2 * std::pow (10.0, -0.245);
    juce::FlacAudioFormat flac;

    // Indices 1 to 3 are the three noise loops; the first 10 seconds of each channel are measured.
    for (int i = 1; i < 4; ++i)
    {
        const auto& r = recordings[i];
        SCOPED_TRACE (r.file);
        std::unique_ptr<juce::AudioFormatReader> reader (
            flac.createReaderFor (new juce::MemoryInputStream (r.data, (size_t) r.size, false), true));
        ASSERT_NE (reader, nullptr);

        juce::AudioBuffer<float> audio (2, 10 * 44100);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

        for (int c = 0; c < 2; ++c)
        {
            const auto level = decibels (fullNoise * audio.getRMSLevel (c, 0, audio.getNumSamples()));
            EXPECT_GT (level, -40.0f);
            EXPECT_LT (level, -30.0f);
        }
    }
}

TEST (KVResourcesCatalogue, BadCableIsSilentBetweenEvents)
{
    const auto& r = recordings[0];
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (r.data, (size_t) r.size, false), true));
    ASSERT_NE (reader, nullptr);

    const auto n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (2, n);
    reader->read (&audio, 0, n, 0, true, true);

    int silent = 0;

    // A sample counts as silent only when both channels are exactly zero.
    for (int i = 0; i < n; ++i)
        silent += (audio.getSample (0, i) == 0.0f && audio.getSample (1, i) == 0.0f) ? 1 : 0;

    // Between a third and four fifths of all samples must be silent: more than n / 3 and fewer
    // than n - n / 5.
    EXPECT_GT (silent, n / 3);
    EXPECT_LT (silent, n - n / 5);
    EXPECT_GT (audio.getMagnitude (0, n), 0.05f); // events are clearly there
}
