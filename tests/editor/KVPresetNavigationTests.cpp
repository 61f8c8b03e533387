/*
 * Tests the editor's preset menu, arrow navigation, user preset files, saving and loading,
 * restoring host state, and closing the editor with a menu open. The fixture builds on
 * kvtest::EditorFixture. Before each test it empties the user preset folder, but only when that
 * folder lies inside the temp directory, and rescans. Afterwards it dismisses menus, closes the
 * editor, deletes the folder and rescans again. KVEditorTestAccess reaches the editor's menu,
 * buttons and preset actions. Local helpers flatten a menu into entries and find the menu windows
 * among the editor's children.
 */
#include "EditorTestAccess.h"

#include "tests/support/Harness.h"

using Access = KVEditorTestAccess;

namespace
{
    class KVPresetNavigationTest : public kvtest::EditorFixture
    {
    protected:
        void SetUp() override
        {
            // The folder comes from the preset manager, so the tests act on the same place that
            // scanUserPresets reads.
            folder = processor.presetManager->getPresetFolder();

            // The test run's temporary home keeps these tests off a real user folder.
            if (! folder.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                GTEST_SKIP() << "the user preset folder is not inside a temporary home";

            // Deleting and recreating the folder, then rescanning, gives every test a manager that
            // lists no user presets.
            folder.deleteRecursively();
            folder.createDirectory();
            processor.presetManager->scanUserPresets();
        }

        void TearDown() override
        {
            // Open menus are dismissed before the editor is torn down;
            // ClosingTheEditorClosesItsOpenMenu shows what goes wrong when a menu outlives its
            // editor.
            juce::PopupMenu::dismissAllActiveMenus();
            EditorFixture::TearDown();

            if (folder.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                folder.deleteRecursively();

            // The rescan stops the manager from still listing files this test deleted.
            processor.presetManager->scanUserPresets();
        }

        juce::File writePresetFile (const juce::String& fileName, const juce::MemoryBlock& data)
        {
            auto file = folder.getChildFile (fileName);
            file.replaceWithData (data.getData(), data.getSize());
            return file;
        }

        // The stream of an existing factory preset is copied, so a file written from it is a valid
        // user preset.
        juce::MemoryBlock presetBytes (const juce::String& category, const juce::String& name)
        {
            juce::MemoryBlock data;
            processor.presetManager->getPreset (category, name)->getDataStream()->readIntoMemoryBlock (data);
            return data;
        }

        std::pair<juce::String, juce::String> currentPair() const
        {
            const auto current = processor.currentPreset.get();
            return { current.currentPresetCategory, current.currentPresetName };
        }

        // The last preset of the last category that holds any.
        std::pair<juce::String, juce::String> lastPreset() const
        {
            std::pair<juce::String, juce::String> last;

            for (const auto& [category, presets] : processor.presetManager->presetsByCategory)
                if (! presets.empty())
                    last = { category, presets.back()->name };

            return last;
        }

        juce::File folder;
    };

    struct MenuEntry
    {
        juce::String text;
        bool ticked, separator, subMenu;
        std::vector<std::pair<juce::String, bool>> items; // sub-menu items and their ticks
    };

    // Only one level of sub-menus is flattened into the entry's items.
    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            MenuEntry entry { item.text, item.isTicked, item.isSeparator, item.subMenu != nullptr, {} };

            if (item.subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                    entry.items.emplace_back (sub.getItem().text, sub.getItem().isTicked);

            entries.push_back (entry);
        }

        return entries;
    }

    // The open menu's windows: the editor's children that are neither widgets nor the resizer.
    std::vector<juce::Component*> menuWindowsOf (KVEditor& e)
    {
        std::vector<juce::Component*> windows;
        const auto widgets = Access::widgets (e);

        for (auto* child : e.getChildren())
            if (std::none_of (widgets.begin(), widgets.end(), [child] (const auto& w) { return w.second == child; })
                && dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
                windows.push_back (child);

        return windows;
    }

    // keyPressed is called directly, so the menu reacts without the message loop running.
    void pressKeys (juce::Component& menuWindow, std::initializer_list<int> keyCodes)
    {
        for (const auto keyCode : keyCodes)
            menuWindow.keyPressed (juce::KeyPress (keyCode));
    }
}

TEST_F (KVPresetNavigationTest, MenuListsDefaultCategoriesAndFileActions)
{
    auto& e = openEditor();
    Access::showPresetMenu (e);

    const auto entries = entriesOf (Access::presetMenu (e));
    const juce::StringArray categories { "BASS", "BUS PROCESSING", "FX", "GUITAR", "KEYS", "MASTERING", "OTHER", "SYNTHS" };
    // The expected entries are DEFAULT, eight categories, a separator, then save and load, twelve
    // in all.
    ASSERT_EQ (entries.size(), (size_t) categories.size() + 4);

    EXPECT_EQ (entries[0].text, "DEFAULT");
    EXPECT_TRUE (entries[0].ticked);

    for (int i = 0; i < categories.size(); ++i)
    {
        const auto& entry = entries[(size_t) i + 1];
        EXPECT_EQ (entry.text, categories[i]);
        EXPECT_TRUE (entry.subMenu);
        EXPECT_FALSE (entry.ticked);
        EXPECT_EQ ((int) entry.items.size(), processor.presetManager->getPresets (categories[i]).size());
    }

    // With no user presets, the separator directly follows the last category.
    EXPECT_TRUE (entries[9].separator);
    EXPECT_EQ (entries[10].text, "SAVE PRESET...");
    EXPECT_EQ (entries[11].text, "LOAD PRESET...");

    const auto& synths = entries[8].items;
    ASSERT_EQ (synths.size(), 4u);
    // "PAD CHORDS V" comes before "PAD CHORDS", so items follow the manager's order and are not
    // sorted by name.
    EXPECT_EQ (synths[1].first, "PAD CHORDS V");
    EXPECT_EQ (synths[2].first, "PAD CHORDS");
}

TEST_F (KVPresetNavigationTest, MenuTicksTheCurrentPresetAndListsNewUserFiles)
{
    auto& e = openEditor();
    Access::applyPreset (e, "KEYS", "LOFI KEYS");

    writePresetFile ("my tape.kvpreset", presetBytes ("FX", "FX VIBRATO"));
    // Only files with the .kvpreset extension are listed, so this text file must not appear.
    writePresetFile ("ignored.txt", presetBytes ("FX", "FX VIBRATO"));

    Access::showPresetMenu (e); // rescans the folder
    const auto entries = entriesOf (Access::presetMenu (e));
    // The user category adds one entry, which makes thirteen.
    ASSERT_EQ (entries.size(), 13u);

    // DEFAULT loses its tick once another preset is current.
    EXPECT_FALSE (entries[0].ticked);

    const auto& keys = entries[5];
    ASSERT_EQ (keys.text, "KEYS");
    for (const auto& [name, ticked] : keys.items)
        EXPECT_EQ (ticked, name == "LOFI KEYS") << name;

    const auto& user = entries[9];
    EXPECT_EQ (user.text, "USER PRESETS");
    ASSERT_EQ (user.items.size(), 1u);
    // The name is the file name without its extension, in upper case.
    EXPECT_EQ (user.items[0].first, "MY TAPE");
}

TEST_F (KVPresetNavigationTest, MenuItemsAreAsTallAsAQuarterMoreThanTheLabel)
{
    // The menu is shown as a child of the editor; its items take the label's height x 1.25.
    for (const auto& [height, itemHeight] : { std::pair<int, int> { 500, 28 }, { 400, 22 }, { 600, 32 } })
    {
        SCOPED_TRACE (height);
        processor.editorHeight = height;
        auto& e = openEditor();
        Access::showPresetMenu (e); // the window is built at once

        const auto windows = menuWindowsOf (e);
        ASSERT_EQ (windows.size(), 1u);
        // The first child of the menu window is its first item, whose height is being measured.
        EXPECT_EQ (windows[0]->getChildComponent (0)->getHeight(), itemHeight);
        juce::PopupMenu::dismissAllActiveMenus();
        // Pumping lets the dismissed window go away before the next loop iteration opens a new
        // editor.
        kvtest::pumpMessages (20);
    }
}

TEST_F (KVPresetNavigationTest, ArrowsStepThroughEveryPresetAndWrapAtDefault)
{
    auto& e = openEditor();
    const auto& manager = *processor.presetManager;
    const auto firstBass = manager.presetsByCategory.at ("BASS").front()->name;
    ASSERT_EQ (firstBass, "808 BASS DIRT");

    // From DEFAULT, next is the first factory preset.
    Access::selectNextPreset (e);
    EXPECT_EQ (currentPair(), std::make_pair (juce::String ("BASS"), firstBass));
    EXPECT_EQ (Access::presetButton (e).getButtonText(), firstBass);
    // This is the DIRT value that "808 BASS DIRT" sets.
    EXPECT_NEAR (parameter (KVParameterId::DIRT), 0.32f, 1.0e-6f);

    // ... and previous goes back to DEFAULT.
    Access::selectPreviousPreset (e);
    EXPECT_EQ (currentPair(), std::make_pair (juce::String(), juce::String ("DEFAULT")));
    EXPECT_EQ (parameter (KVParameterId::DIRT), 0.0f);

    // Previous from DEFAULT wraps to the very last preset, next from there to DEFAULT.
    Access::selectPreviousPreset (e);
    // The last preset of the last category is the one that precedes DEFAULT in the cycle.
    EXPECT_EQ (currentPair(), std::make_pair (juce::String ("SYNTHS"), juce::String ("RETROWAVE SAW ARPEGIO")));
    EXPECT_EQ (currentPair(), lastPreset());

    Access::selectNextPreset (e);
    EXPECT_EQ (currentPair(), std::make_pair (juce::String(), juce::String ("DEFAULT")));

    // Walking forward visits all 45 factory presets once, then DEFAULT again.
    int steps = 0;

    do
    {
        Access::selectNextPreset (e);
        ++steps;
    } while (processor.currentPreset.get().currentPresetName != "DEFAULT" && steps < 100);

    // 45 factory presets plus the step back to DEFAULT make 46; the limit of 100 only guards
    // against an endless loop.
    EXPECT_EQ (steps, 46);
}

TEST_F (KVPresetNavigationTest, ArrowsReachUserPresetsAfterARescan)
{
    auto& e = openEditor();
    writePresetFile ("Warm.Tape.kvpreset", presetBytes ("FX", "FX VIBRATO"));

    // Arrows use the manager's list, which does not yet include the file written after SetUp's
    // scan.
    Access::selectPreviousPreset (e); // not yet scanned: the last factory preset
    EXPECT_EQ (processor.currentPreset.get().currentPresetCategory, "SYNTHS");

    // Opening the menu rescans the folder, and the new file joins the cycle after the factory
    // presets.
    Access::showPresetMenu (e);
    juce::PopupMenu::dismissAllActiveMenus();

    Access::selectNextPreset (e);
    // Only the final extension is dropped, so the inner dot stays in the name.
    EXPECT_EQ (currentPair(), std::make_pair (juce::String ("USER PRESETS"), juce::String ("WARM.TAPE")));
    EXPECT_EQ (parameter (KVParameterId::RATE), 1.0f);

    // A current preset that has vanished sends both arrows to DEFAULT.
    folder.getChildFile ("Warm.Tape.kvpreset").deleteFile();
    processor.presetManager->scanUserPresets();
    Access::selectPreviousPreset (e);
    // Once the rescan no longer finds the current preset, stepping goes to DEFAULT.
    EXPECT_EQ (processor.currentPreset.get().currentPresetName, "DEFAULT");
}

TEST_F (KVPresetNavigationTest, ChoosingAPresetAgainReappliesIt)
{
    auto& e = openEditor();
    Access::applyPreset (e, "FX", "FX CAFE RADIO");
    EXPECT_NEAR (parameter (KVParameterId::AGE), 0.81f, 1.0e-6f);

    kvtest::setParameter (processor, KVParameterId::AGE, 0.2f);
    kvtest::setParameter (processor, KVParameterId::POWER, 0.0f);

    Access::applyPreset (e, "FX", "FX CAFE RADIO");
    EXPECT_NEAR (parameter (KVParameterId::AGE), 0.81f, 1.0e-6f);
    // Reapplying the preset also undoes the change to POWER, setting it back to 1.
    EXPECT_EQ (parameter (KVParameterId::POWER), 1.0f);
}

TEST_F (KVPresetNavigationTest, UnknownOrRejectedPresets)
{
    auto& e = openEditor();

    // A name that no longer exists changes nothing.
    Access::applyPreset (e, "FX", "NO SUCH PRESET");
    EXPECT_EQ (currentPair(), std::make_pair (juce::String(), juce::String ("DEFAULT")));

    // A user file that is no preset: label and pair change, parameters do not.
    const char junk[] = "not a preset";
    // The file has the right extension but its content is not a preset.
    writePresetFile ("BROKEN.kvpreset", juce::MemoryBlock (junk, sizeof (junk)));
    processor.presetManager->scanUserPresets();
    kvtest::setParameter (processor, KVParameterId::BIAS, 0.9f);

    Access::applyPreset (e, "USER PRESETS", "BROKEN");
    EXPECT_EQ (currentPair(), std::make_pair (juce::String ("USER PRESETS"), juce::String ("BROKEN")));
    EXPECT_EQ (Access::presetButton (e).getButtonText(), "BROKEN");
    // BIAS keeps the value set just before, which shows the broken preset applied no parameters.
    EXPECT_NEAR (parameter (KVParameterId::BIAS), 0.9f, 1.0e-6f);
}

TEST_F (KVPresetNavigationTest, SavedPresetsLoadBackAndForeignFilesShowTheError)
{
    auto& e = openEditor();
    kvtest::setParameter (processor, KVParameterId::DEPTH, 0.64f);
    kvtest::setParameter (processor, KVParameterId::POWER, 0.0f);

    // The path has no extension and the saved file gets ".kvpreset". The new preset becomes
    // current, named in upper case.
    ASSERT_TRUE (Access::writeUserPreset (e, folder.getChildFile ("deep wow")));
    const auto saved = folder.getChildFile ("deep wow.kvpreset");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (currentPair(), std::make_pair (juce::String ("USER PRESETS"), juce::String ("DEEP WOW")));

    // The file is a preset stream of the seventeen parameters, "Power" left out.
    juce::FileInputStream in (saved);
    const auto tree = juce::ValueTree::readFromStream (in);
    EXPECT_EQ (tree.getNumChildren(), 17);
    EXPECT_FALSE (tree.getChildWithProperty ("id", KVParameterId::POWER).isValid());

    Access::selectNextPreset (e); // leaves the saved preset
    Access::applyPreset (e, "", "DEFAULT");
    EXPECT_EQ (parameter (KVParameterId::DEPTH), 0.0f);

    // Loading a file from elsewhere copies it in and applies it.
    const auto outside = juce::File::createTempFile (".kvpreset");
    ASSERT_TRUE (saved.copyFileTo (outside));
    Access::loadUserPreset (e, outside);
    EXPECT_NEAR (parameter (KVParameterId::DEPTH), 0.64f, 1.0e-6f);
    EXPECT_EQ (processor.currentPreset.get().currentPresetCategory, "USER PRESETS");
    // The copy keeps the outside file's name inside the preset folder.
    EXPECT_TRUE (folder.getChildFile (outside.getFileName()).existsAsFile());
    EXPECT_FALSE (Access::errorOverlay (e).isVisible());

    // A file that is no preset shows the error and changes nothing.
    const auto pair = currentPair();
    outside.replaceWithText ("hello");
    Access::loadUserPreset (e, outside);
    EXPECT_TRUE (Access::errorOverlay (e).isVisible());
    EXPECT_EQ (currentPair(), pair);
    // The temporary file lies outside the folder that TearDown deletes, so it is removed here.
    outside.deleteFile();
}

TEST_F (KVPresetNavigationTest, PresetSavedAfterAHostRestoreIsTheSameFile)
{
    auto& e = openEditor();
    // The saved bytes must be identical after a restore, so a value type that changes in the round
    // trip would show up here.
    Access::applyPreset (e, "BASS", "808 BASS SATURATOR"); // "Noise type" held as an integer
    kvtest::setParameter (processor, KVParameterId::AGE, 0.37f);
    kvtest::setParameter (processor, KVParameterId::POWER, 0.0f);

    const auto saveAs = [this] (KVEditor& saver, const char* name) {
        // withFileExtension forces the ".kvpreset" extension onto the name.
        const auto file = folder.getChildFile (name).withFileExtension ("kvpreset");
        EXPECT_TRUE (Access::writeUserPreset (saver, file));
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };

    const auto before = saveAs (e, "before");
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // Host undo: the same instance takes its block back.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    // Restoring the same instance from its own state must leave the saved file byte for byte the
    // same.
    EXPECT_EQ (saveAs (e, "after undo"), before);

    // Project reload: a new instance.
    KVProcessor reloaded;
    reloaded.setStateInformation (block.getData(), (int) block.getSize());
    std::unique_ptr<KVEditor> reloadedEditor (static_cast<KVEditor*> (reloaded.createEditor()));
    EXPECT_EQ (saveAs (*reloadedEditor, "after reload"), before);
    // The processor is told the editor is going away before the unique_ptr deletes it, because the
    // editor is declared after the processor and so is destroyed first.
    reloaded.editorBeingDeleted (reloadedEditor.get());
}

TEST_F (KVPresetNavigationTest, ClosingTheEditorClosesItsOpenMenu)
{
    const std::pair<juce::String, juce::String> lofiKeys { "KEYS", "LOFI KEYS" };
    // The first BASS preset is what a return key on the freshly opened BASS sub-menu picks.
    const std::pair<juce::String, juce::String> firstBass { "BASS", processor.presetManager->getPresets ("BASS")[0] };

    enum class Choice
    {
        whileOpen,
        none,
        beforeClosing,
        afterClosing
    };

    const struct
    {
        Choice choice;
        std::pair<juce::String, juce::String> pairAfterwards;
    } cases[] = {
        { Choice::whileOpen, firstBass },
        { Choice::none, lofiKeys },
        { Choice::beforeClosing, lofiKeys }, // the chosen action runs only after the close
        { Choice::afterClosing, lofiKeys },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.choice);
        auto& e = openEditor();
        Access::applyPreset (e, lofiKeys.first, lofiKeys.second);
        Access::showPresetMenu (e);

        // Open "BASS" from the keyboard, its first preset highlighted: the
        // sub-menu's window also draws with the label's look.
        pressKeys (*menuWindowsOf (e).front(), { juce::KeyPress::downKey, juce::KeyPress::downKey,
                                                 juce::KeyPress::rightKey });
        ASSERT_EQ (menuWindowsOf (e).size(), 2u);
        // The SafePointer becomes null when the sub-menu window is deleted, which lets the test
        // see whether the close removed it.
        const juce::Component::SafePointer<juce::Component> subMenu (menuWindowsOf (e).back());
        const auto choose = [&subMenu] { pressKeys (*subMenu, { juce::KeyPress::returnKey }); };

        if (c.choice == Choice::whileOpen || c.choice == Choice::beforeClosing)
            choose();

        // Only the whileOpen case pumps before the close, so only there does the chosen action run
        // while the editor still exists.
        if (c.choice == Choice::whileOpen)
            kvtest::pumpMessages();

        // Debug builds report a look deleted while a menu still refers to it.
        testing::internal::CaptureStderr();
        closeEditor();

        // Choosing after the close is tried only if the sub-menu window still exists.
        if (c.choice == Choice::afterClosing && subMenu != nullptr)
            choose();

        kvtest::pumpMessages();
        // Any JUCE assertion text printed while closing or pumping counts as a failure.
        const auto log = testing::internal::GetCapturedStderr();

        EXPECT_EQ (log.find ("JUCE Assertion failure"), std::string::npos) << log;
        EXPECT_EQ (currentPair(), c.pairAfterwards);
        EXPECT_EQ (subMenu, nullptr);
        // dismissAllActiveMenus returns false here because no menu remains open.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    }
}
