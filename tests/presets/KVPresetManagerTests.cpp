/*
 * Tests the shared preset manager: category order, exact name lookup, scanning of the user folder
 * and rescans, handling of bad files and FIFOs, and lifetime through SharedResourcePointer. A
 * global environment points HOME at a folder for this process. The fixture deletes the user folder
 * before and after each test. The manager scans that folder when it is built, so each test writes
 * its files before creating the first manager. Files written while a manager is alive stay unseen
 * until scanUserPresets or a fresh manager.
 */
#include "presets/KVPresetManager.h"
#include "processor/KVProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Every processor made by the tests shares the preset manager, which
    // creates and scans the user preset folder under the home folder. The whole
    // test run gets a temporary home so the real one is never touched, one per
    // process, as ctest runs the tests side by side.
    class TemporaryHome : public ::testing::Environment
    {
    public:
        // The pid in the folder name keeps test processes running side by side from sharing or
        // deleting each other's home.
        void SetUp() override
        {
            if (const char* current = std::getenv ("HOME"))
                previousHome = current;

            home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("kalvorine-test-home-" + juce::String (::getpid()), "", false);
            home.createDirectory();
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        // HOME is restored only if it was set when the run started.
        void TearDown() override
        {
            home.deleteRecursively();

            if (previousHome.isNotEmpty())
                ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        }

    private:
        juce::File home;
        juce::String previousHome;
    };

    // Calling this in a static initializer registers the environment before main runs, and gtest
    // takes ownership of the object.
    [[maybe_unused]] auto* const temporaryHome = ::testing::AddGlobalTestEnvironment (new TemporaryHome);

    // The path is worked out again on every call, so it always follows the current HOME.
    juce::File userFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (".config/Dunmarrow/Kalvorine/Presets");
    }

    // A fixture with an empty user folder and no manager alive beforehand.
    class KVPresetManagerTest : public ::testing::Test
    {
    protected:
        // Deleting before each test as well as after means a test that failed earlier cannot leave
        // files behind for the next one.
        void SetUp() override
        {
            userFolder().deleteRecursively();
        }

        void TearDown() override
        {
            userFolder().deleteRecursively();
        }

        // SetUp removed the folder, so it is created again here. A failing ASSERT in this helper
        // returns only from the helper, and the calling test goes on.
        static void writeFile (const juce::String& name, const juce::MemoryBlock& content)
        {
            userFolder().createDirectory();
            ASSERT_TRUE (userFolder().getChildFile (name).replaceWithData (content.getData(), content.getSize()));
        }

        // Reads the whole data stream into a block, so tests can compare payloads byte for byte or
        // check their sizes.
        static juce::MemoryBlock payloadOf (KVPreset* preset)
        {
            juce::MemoryBlock block;
            preset->getDataStream()->readIntoMemoryBlock (block);
            return block;
        }

        // The manager taken here is released on return. If nothing else holds one, it is
        // destroyed, and the next manager scans the folder again.
        static juce::MemoryBlock defaultPayload()
        {
            juce::SharedResourcePointer<KVPresetManager> manager;
            return payloadOf (manager->getDefaultPreset());
        }
    };

    // The names come in the map's own iteration order, which is the order the menu test checks.
    juce::StringArray categoriesOf (const KVPresetManager& manager)
    {
        juce::StringArray names;

        for (const auto& entry : manager.presetsByCategory)
            names.add (entry.first);

        return names;
    }
}

TEST_F (KVPresetManagerTest, FreshStartHoldsTheFactoryCategoriesInMenuOrder)
{
    juce::SharedResourcePointer<KVPresetManager> manager;

    EXPECT_EQ (categoriesOf (*manager),
               juce::StringArray ({ "BASS", "BUS PROCESSING", "FX", "GUITAR", "KEYS", "MASTERING", "OTHER", "SYNTHS", "USER PRESETS" }));

    // The factory counts add up to 45. User presets is 0 because the fixture left the folder
    // empty.
    const std::pair<const char*, int> counts[] = { { "BASS", 5 }, { "BUS PROCESSING", 4 }, { "FX", 11 }, { "GUITAR", 7 }, { "KEYS", 6 }, { "MASTERING", 2 }, { "OTHER", 6 }, { "SYNTHS", 4 }, { "USER PRESETS", 0 } };
    for (const auto& [category, count] : counts)
        EXPECT_EQ (manager->getPresets (category).size(), count) << category;

    EXPECT_EQ (manager->getPresets ("FX"),
               juce::StringArray ({ "FX BROKEN CHAIN", "FX CAFE RADIO", "FX CAFE TAPE", "FX DARK DISTO",
                                    "FX INTENSE JITTER GLIDE", "FX INTENSE LFO GLIDE", "FX LFO DELAY MADNESS",
                                    "FX LOST CASSETTE", "FX OVERDRIVE RECORD", "FX SHORT DELAYER", "FX VIBRATO" }));
    // This list is not in alphabetical order, so the check fixes the order the manager keeps
    // rather than a sort.
    EXPECT_EQ (manager->getPresets ("SYNTHS"),
               juce::StringArray ({ "LOFI PADS", "PAD CHORDS V", "PAD CHORDS", "RETROWAVE SAW ARPEGIO" }));
    EXPECT_EQ (manager->getPresets ("BASS")[4], "BASS TAPE WARMER");

    // The constructor made the (missing) user folder.
    EXPECT_EQ (manager->getPresetFolder(), userFolder());
    EXPECT_TRUE (userFolder().isDirectory());
}

// USER PRESETS sorts after every other name and never before itself. Case is ignored, so "bass"
// comes before "FX" and neither of "fx" and "FX" comes first. Digit runs compare as numbers, so 2
// comes before 10.
TEST (KVPresetManagerCategoryOrder, UserPresetsSortLastWhateverTheName)
{
    CategoryOrder before;
    EXPECT_TRUE (before ("ZZZ", "USER PRESETS"));
    EXPECT_FALSE (before ("USER PRESETS", "AAA"));
    EXPECT_FALSE (before ("USER PRESETS", "USER PRESETS"));
    EXPECT_TRUE (before ("bass", "FX"));
    EXPECT_FALSE (before ("fx", "FX"));
    EXPECT_FALSE (before ("FX", "fx"));
    EXPECT_TRUE (before ("PRESET 2", "PRESET 10"));
}

// A user file whose name upper-cases to DEFAULT must not replace the factory default, which is
// found under the empty category.
TEST_F (KVPresetManagerTest, GetPresetMatchesExactly)
{
    writeFile ("default.kvpreset", defaultPayload());
    juce::SharedResourcePointer<KVPresetManager> manager;

    auto* defaultPreset = manager->getPreset ({}, "DEFAULT");
    ASSERT_NE (defaultPreset, nullptr);
    EXPECT_EQ (defaultPreset, manager->getDefaultPreset());
    EXPECT_EQ (defaultPreset->name, "DEFAULT");
    // The byte sizes 714 and 710 fix the exact payloads of these two factory presets.
    EXPECT_EQ (payloadOf (defaultPreset).getSize(), 714u);

    // Lookup is case-sensitive: names are stored upper-cased, so a lower-case request matches
    // nothing.
    EXPECT_EQ (manager->getPreset ({}, "default"), nullptr);
    EXPECT_EQ (manager->getPreset ("BASS", "808 bass dirt"), nullptr);
    ASSERT_NE (manager->getPreset ("BASS", "808 BASS DIRT"), nullptr);
    EXPECT_EQ (payloadOf (manager->getPreset ("BASS", "808 BASS DIRT")).getSize(), 710u);

    auto* userDefault = manager->getPreset ("USER PRESETS", "DEFAULT");
    ASSERT_NE (userDefault, nullptr);
    EXPECT_NE (userDefault, manager->getDefaultPreset());

    // Unknown categories are added, empty, as the menu expects.
    EXPECT_TRUE (manager->getPresets ("NO SUCH").isEmpty());
    // Both getPresets and getPreset add an unknown category as an empty entry in
    // presetsByCategory.
    EXPECT_EQ (manager->presetsByCategory.count ("NO SUCH"), 1u);
    EXPECT_EQ (manager->getPreset ("ALSO MISSING", "X"), nullptr);
    EXPECT_EQ (manager->presetsByCategory.count ("ALSO MISSING"), 1u);
}

// The default preset outlives the manager that first handed it out: a later manager returns the
// same pointer.
TEST_F (KVPresetManagerTest, DefaultPresetIsOneObjectForEveryManager)
{
    KVPreset* first = nullptr;
    {
        juce::SharedResourcePointer<KVPresetManager> manager;
        first = manager->getDefaultPreset();
    }
    juce::SharedResourcePointer<KVPresetManager> later;
    EXPECT_EQ (later->getDefaultPreset(), first);
}

// Only files whose last extension is .kvpreset are listed. The name is the file name without that
// extension, upper-cased: "my tape.kvpreset" becomes "MY TAPE". Inner dots and a leading dot are
// kept.
TEST_F (KVPresetManagerTest, UserFilesAreNamedFromTheirFileNames)
{
    const auto payload = defaultPayload();
    writeFile ("my tape.kvpreset", payload);
    writeFile ("Warm.Tape.kvpreset", payload);
    writeFile ("notes.txt", payload);
    writeFile ("backup.kvpreset.bak", payload);
    writeFile (".hidden.kvpreset", payload);

    juce::SharedResourcePointer<KVPresetManager> manager;
    auto names = manager->getPresets ("USER PRESETS");
    names.sort (false);

    EXPECT_EQ (names, juce::StringArray ({ ".HIDDEN", "MY TAPE", "WARM.TAPE" }));
    ASSERT_NE (manager->getPreset ("USER PRESETS", "MY TAPE"), nullptr);
    EXPECT_EQ (payloadOf (manager->getPreset ("USER PRESETS", "MY TAPE")), payload);
    EXPECT_EQ (manager->getPreset ("USER PRESETS", "my tape"), nullptr);
}

// The three payloads differ, so three separate presets are listed under one name.
TEST_F (KVPresetManagerTest, NamesThatUpperCaseAlikeAreAllListed)
{
    writeFile ("tape.kvpreset", juce::MemoryBlock ("a", 1));
    writeFile ("TAPE.kvpreset", juce::MemoryBlock ("b", 1));
    writeFile ("Tape.kvpreset", juce::MemoryBlock ("c", 1));

    juce::SharedResourcePointer<KVPresetManager> manager;
    const auto& users = manager->presetsByCategory["USER PRESETS"];
    ASSERT_EQ (manager->getPresets ("USER PRESETS"), juce::StringArray ({ "TAPE", "TAPE", "TAPE" }));

    // The first one the directory listing gave wins the lookup.
    EXPECT_EQ (manager->getPreset ("USER PRESETS", "TAPE"), users.front().get());
}

// A rescan replaces only the user category: the deleted preset is gone, the new one appears, and
// FX still has 11.
TEST_F (KVPresetManagerTest, RescanFollowsTheFolder)
{
    const auto payload = defaultPayload();
    writeFile ("one.kvpreset", payload);
    writeFile ("two.kvpreset", payload);

    juce::SharedResourcePointer<KVPresetManager> manager;
    EXPECT_EQ (manager->getPresets ("USER PRESETS").size(), 2);

    // A stream outlives the preset it came from.
    auto stream = manager->getPreset ("USER PRESETS", "TWO")->getDataStream();

    ASSERT_TRUE (userFolder().getChildFile ("two.kvpreset").deleteFile());
    writeFile ("three.kvpreset", payload);
    manager->scanUserPresets();

    auto names = manager->getPresets ("USER PRESETS");
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "ONE", "THREE" }));
    EXPECT_EQ (manager->getPreset ("USER PRESETS", "TWO"), nullptr);
    EXPECT_EQ (manager->getPresets ("FX").size(), 11);

    juce::MemoryBlock fromOldStream;
    stream->readIntoMemoryBlock (fromOldStream);
    EXPECT_EQ (fromOldStream, payload);

    // A missing folder leaves the category empty, without complaint.
    userFolder().deleteRecursively();
    manager->scanUserPresets();
    EXPECT_TRUE (manager->getPresets ("USER PRESETS").isEmpty());
}

// An empty file and a file of plain text are still listed, while a directory with the extension is
// not. Loading either one leaves AGE at 0.7.
TEST_F (KVPresetManagerTest, UnreadableOrForeignFilesAreListedButChangeNothing)
{
    writeFile ("text.kvpreset", juce::MemoryBlock ("hello", 5));
    ASSERT_TRUE (userFolder().getChildFile ("empty.kvpreset").create());
    ASSERT_TRUE (userFolder().getChildFile ("folder.kvpreset").createDirectory());

    KVProcessor p;
    p.parameterState.getParameter (KVParameterId::AGE)->setValueNotifyingHost (0.7f);

    auto names = p.presetManager->getPresets ("USER PRESETS");
    names.sort (false);
    ASSERT_EQ (names, juce::StringArray ({ "EMPTY", "TEXT" }));

    for (const auto& name : names)
    {
        auto stream = p.presetManager->getPreset ("USER PRESETS", name)->getDataStream();
        p.readStateInformation (stream.get());
        EXPECT_FLOAT_EQ (p.parameterState.getRawParameterValue (KVParameterId::AGE)->load(), 0.7f);
    }
}

// Scanning must not block on a FIFO named like a preset. The FIFO is listed as X and reads as zero
// bytes.
TEST_F (KVPresetManagerTest, FifoInTheFolderIsListedAsUnreadableWithoutWaiting)
{
    writeFile ("tape.kvpreset", defaultPayload());
    const auto fifo = userFolder().getChildFile ("x.kvpreset").getFullPathName();
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);

    // The scan runs on a thread of its own: one that waits for a writer fails
    // the test instead of hanging the run.
    auto scan = std::async (std::launch::async, [] {
        juce::SharedResourcePointer<KVPresetManager> manager;
        auto names = manager->getPresets ("USER PRESETS");
        names.sort (false);
        return std::make_pair (names, payloadOf (manager->getPreset ("USER PRESETS", "X")).getSize());
    });

    if (scan.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the scan waits on the FIFO";

        // A writer coming and going lets the stuck open and read return.
        while (scan.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
            if (const auto fd = ::open (fifo.toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
    }

    const auto [names, fifoBytes] = scan.get();
    EXPECT_EQ (names, juce::StringArray ({ "TAPE", "X" }));
    EXPECT_EQ (fifoBytes, 0u);
}

// Two processors share one manager with a count of 2. A user file written after construction
// appears only in a manager built once the count has reached zero.
TEST_F (KVPresetManagerTest, ProcessorsShareOneManagerAndTheLastDeletesIt)
{
    auto first = std::make_unique<KVProcessor>();
    auto second = std::make_unique<KVProcessor>();

    EXPECT_EQ (&*first->presetManager, &*second->presetManager);
    EXPECT_EQ (first->presetManager.getReferenceCount(), 2);

    writeFile ("late.kvpreset", defaultPayload());
    first.reset();
    EXPECT_EQ (second->presetManager.getReferenceCount(), 1);
    EXPECT_EQ (second->presetManager->getPresets ("FX").size(), 11);

    // The survivor still holds the scan from construction time.
    EXPECT_TRUE (second->presetManager->getPresets ("USER PRESETS").isEmpty());
    second.reset();

    // A manager made afterwards is built (and scans) anew.
    juce::SharedResourcePointer<KVPresetManager> fresh;
    EXPECT_EQ (fresh.getReferenceCount(), 1);
    EXPECT_EQ (fresh->getPresets ("USER PRESETS"), juce::StringArray ({ "LATE" }));
}
