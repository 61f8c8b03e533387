/*
 * Builds the deck editor. Every widget is created up front, bound to its parameter by an
 * attachment and stacked in listed order, and resized places them from the generated layout table.
 * The noise type is the exception: three radio lights are wired by hand, and clicks reach the
 * parameter inside a gesture. Parameter changes come back through an atomic and an async update.
 * The background is rendered into an image cached per size and pixel scale. The preset menu, the
 * arrows and the file choosers all end in applyPreset or applyPresetStream, which record the
 * current preset and hand its stream to the processor.
 */
#include "KVEditor.h"

#include "editor/KVScaledImage.h"
#include "presets/KVPresetFormat.h"
#include "processor/KVProcessor.h"
#include "resources/KVResources.h"

#include <KVDeckLayout.h>

namespace
{
    // Width follows height at this ratio: a height of 400 gives 816, the minimum width, and 600
    // gives 1224, the maximum.
    constexpr float widthPerHeight = 2.04f;
    constexpr int minimumWidth = 816;
    constexpr int minimumHeight = 400;
    constexpr int maximumWidth = 1224;
    constexpr int maximumHeight = 600;

    constexpr int noiseTypeRadioGroup = 1;
    // Menu items are a quarter taller than the preset label: a 24-pixel label gives 30-pixel
    // items.
    constexpr float menuItemHeightPerLabelHeight = 1.25f;

    // A chosen menu item runs after its menu has closed, by which time the
    // host may have closed the editor too: the action then does nothing.
    template <typename Action>
    std::function<void()> whileEditorExists (KVEditor& editor, Action action)
    {
        // The SafePointer turns null once the editor is deleted, so the check below finds it gone
        // and skips the action.
        return [safeEditor = juce::Component::SafePointer<KVEditor> (&editor), action] {
            if (auto* e = safeEditor.getComponent())
                action (*e);
        };
    }
}

// Every widget exists after the initializer list, so the body can bind, wire and stack them.
KVEditor::KVEditor (KVProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      presetButton (std::make_unique<KVPresetButton> (p.currentPreset)),
      previousPresetButton (std::make_unique<KVButton<22>> (KVImages::arrowLeft)),
      nextPresetButton (std::make_unique<KVButton<22>> (KVImages::arrowRight)),
      presetMenu (std::make_unique<juce::PopupMenu>()),
      cassetteView (std::make_unique<KVCassetteComponent> (p.animationClock, p.parameterState)),
      stereoSwitch (std::make_unique<KVToggle> (KVImages::cassetteMonoStereo)),
      azimuthXKnob (std::make_unique<KVKnob> (KVImages::knobXY)),
      azimuthYKnob (std::make_unique<KVKnob> (KVImages::knobXY)),
      counterDisplay (std::make_unique<KVCounter> (p.animationClock)),
      counterResetButton (std::make_unique<KVButton<0>> (KVImages::buttonCounter)),
      delayTimeKnob (std::make_unique<KVKnob> (KVImages::knobTime)),
      delayFeedbackKnob (std::make_unique<KVKnob> (KVImages::knobFeedback)),
      noiseKnob (std::make_unique<KVKnob> (KVImages::knobNoise)),
      badCableKnob (std::make_unique<KVKnob> (KVImages::knobBadCable)),
      noiseTypeLeds { std::make_unique<KVLed> (KVImages::toggleNoise, p.parameterState),
                      std::make_unique<KVLed> (KVImages::toggleNoise, p.parameterState),
                      std::make_unique<KVLed> (KVImages::toggleNoise, p.parameterState) },
      ageFader (std::make_unique<KVSlider> (KVImages::faderAge)),
      biasFader (std::make_unique<KVSlider> (KVImages::faderBias)),
      dirtFader (std::make_unique<KVSlider> (KVImages::faderDirt)),
      freqRespFader (std::make_unique<KVSlider> (KVImages::faderFreqResp)),
      depthKnob (std::make_unique<KVKnob> (KVImages::knobDepth)),
      rateKnob (std::make_unique<KVKnob> (KVImages::knobRate)),
      jitterKnob (std::make_unique<KVKnob> (KVImages::knobJitter)),
      inputKnob (std::make_unique<KVKnob> (KVImages::knobInput)),
      outputKnob (std::make_unique<KVKnob> (KVImages::knobOutput)),
      powerSwitch (std::make_unique<KVToggle> (KVImages::faderPower)),
      // Both meters share the one needle strip.
      meterLeft (std::make_unique<KVMeter> (0, p.vuReadings, KVImages::arrowVULeft)),
      meterRight (std::make_unique<KVMeter> (1, p.vuReadings, KVImages::arrowVULeft)),
      errorOverlay (std::make_unique<KVFormatErrorOverlay>())
{
    auto& state = audioProcessor.parameterState;

    // Each attachment sets its widget from the parameter's current value and keeps both in step
    // from then on.
    stereoAttachment = std::make_unique<ButtonAttachment> (state, KVParameterId::STEREO, *stereoSwitch);
    azimuthXAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::AZIMUTH_X, *azimuthXKnob);
    azimuthYAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::AZIMUTH_Y, *azimuthYKnob);
    delayTimeAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::DELAY_TIME, *delayTimeKnob);
    delayFeedbackAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::DELAY_FEEDBACK, *delayFeedbackKnob);
    noiseAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::NOISE, *noiseKnob);
    badCableAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::BAD_CABLE, *badCableKnob);
    ageAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::AGE, *ageFader);
    biasAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::BIAS, *biasFader);
    dirtAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::DIRT, *dirtFader);
    freqRespAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::FREQUENCY_RESPONSE, *freqRespFader);
    depthAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::DEPTH, *depthKnob);
    rateAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::RATE, *rateKnob);
    jitterAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::JITTER, *jitterKnob);
    inputAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::INPUT_LEVEL, *inputKnob);
    outputAttachment = std::make_unique<SliderAttachment> (state, KVParameterId::OUTPUT_LEVEL, *outputKnob);
    powerAttachment = std::make_unique<ButtonAttachment> (state, KVParameterId::POWER, *powerSwitch);

    // The preset label also serves as the menu's look; dismissPresetMenu finds open menu windows
    // by this look.
    presetMenu->setLookAndFeel (presetButton.get());

    presetButton->onClick = [this] { showPresetMenu(); };
    previousPresetButton->onClick = [this] { selectPreviousPreset(); };
    nextPresetButton->onClick = [this] { selectNextPreset(); };
    counterResetButton->onClick = [this] { audioProcessor.animationClock.resetCounter(); };

    // Member order is stacking order: a later widget lies above an earlier one.
    for (juce::Component* widget : std::initializer_list<juce::Component*> {
             presetButton.get(), previousPresetButton.get(), nextPresetButton.get(), cassetteView.get(),
             stereoSwitch.get(), azimuthXKnob.get(), azimuthYKnob.get(), counterDisplay.get(),
             counterResetButton.get(), delayTimeKnob.get(), delayFeedbackKnob.get(), noiseKnob.get(),
             badCableKnob.get(), noiseTypeLeds[0].get(), noiseTypeLeds[1].get(), noiseTypeLeds[2].get(),
             ageFader.get(), biasFader.get(), dirtFader.get(), freqRespFader.get(), depthKnob.get(),
             rateKnob.get(), jitterKnob.get(), inputKnob.get(), outputKnob.get(), powerSwitch.get(),
             meterLeft.get(), meterRight.get() })
        addAndMakeVisible (widget);

    // Added hidden; loadUserPreset shows it when a file holds no preset.
    addChildComponent (errorOverlay.get());

    // "Noise type" has no attachment: the editor drives its three lights. Read
    // from the parameter: a host thread may be replacing the state tree now.
    const auto noiseType = juce::roundToInt (state.getRawParameterValue (KVParameterId::NOISE_TYPE)->load());

    // One radio group, so lighting one light turns the others off. The initial state is set
    // without notification, so buttonClicked is not called now.
    for (int i = 0; i < (int) noiseTypeLeds.size(); ++i)
    {
        auto& led = *noiseTypeLeds[(size_t) i];
        led.setRadioGroupId (noiseTypeRadioGroup);
        led.setClickingTogglesState (true);
        led.setToggleState (noiseType == i, juce::dontSendNotification);
        led.addListener (this);
    }

    state.addParameterListener (KVParameterId::NOISE_TYPE, this);

    const auto height = audioProcessor.editorHeight;
    // The stored height sets the start size, and the width follows at the fixed ratio, truncated
    // to whole pixels.
    setSize ((int) ((float) height * widthPerHeight), height);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio ((double) widthPerHeight);
    // Only the corner resizer is on, not the host's border; the constrainer keeps the ratio within
    // the limits.
    setResizable (false, true);

    // The framework keeps its resize corner on top of everything: the overlay
    // goes above it, and veils it too.
    errorOverlay->setAlwaysOnTop (true);
}

KVEditor::~KVEditor()
{
    // Stops noise-type callbacks before the lights are destroyed.
    audioProcessor.parameterState.removeParameterListener (KVParameterId::NOISE_TYPE, this);
    // Open menu windows still draw with the preset label's look and must drop it while the label
    // exists.
    dismissPresetMenu();
}

void KVEditor::paint (juce::Graphics& g)
{
    // The cache is keyed on the physical pixel scale, so moving to a screen of another density
    // redraws it.
    const auto& pictures = getDeckPictures (g.getInternalContext().getPhysicalPixelScaleFactor());

    // One physical pixel per pixel of the image: a plain copy.
    if (pictures.isValid())
        g.drawImageTransformed (pictures, juce::AffineTransform::scale ((float) getWidth() / (float) pictures.getWidth(),
                                                                        (float) getHeight() / (float) pictures.getHeight()));
}

const juce::Image& KVEditor::getDeckPictures (float scale)
{
    // Redrawn only when the bounds or the pixel scale differ from those of the cached picture;
    // otherwise every paint reuses it.
    if (deckPicturesArea != getLocalBounds() || deckPicturesScale != scale)
    {
        deckPictures = drawDeckPictures (scale);
        deckPicturesArea = getLocalBounds();
        deckPicturesScale = scale;
    }

    return deckPictures;
}

juce::Image KVEditor::drawDeckPictures (float scale) const
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto image = KVScaledImage::blank (w, h, scale);

    // A null blank image comes back as an empty one, which paint skips because it is not valid.
    if (image.isNull())
        return {};

    juce::Graphics g (image);
    // After this transform, drawing uses the editor's logical size of w by h.
    g.addTransform (KVScaledImage::fromLogical (image, w, h));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Clipped as the framework clips a whole paint of the editor, without what
    // opaque widgets cover: the resampler's rounding follows the clip, and so
    // the pictures keep every pixel they had when they were drawn at each paint.
    for (auto* child : getChildren())
        if (child->isVisible() && child->isOpaque())
            g.excludeClipRegion (child->getBounds());

    const juce::Rectangle<float> area (0.0f, 0.0f, (float) w, (float) h);

    // Background first, then the sticker over it, both stretched over the whole editor; a missing
    // picture is skipped.
    for (auto* picture : { KVImages::background(), KVImages::sticker() })
        if (picture != nullptr)
            picture->drawWithin (g, area, juce::RectanglePlacement::stretchToFit, 1.0f);

    return image;
}

void KVEditor::resized()
{
    // One row of editor/KVDeckLayout.csv per widget; the art is drawn from it too.
#define KV_PLACE(widget, x, y, w, h) widget->setBoundsRelative (x, y, w, h);
    // KV_DECK_LAYOUT expands to one KV_PLACE per widget, each setting bounds as fractions of the
    // editor size.
    KV_DECK_LAYOUT (KV_PLACE)
#undef KV_PLACE

    errorOverlay->setBounds (0, 0, getWidth(), getHeight());

    // Stored so the next editor the constructor builds starts at this height.
    audioProcessor.editorHeight = getHeight();
}

//==============================================================================
void KVEditor::buttonClicked (juce::Button* button)
{
    // The radio group also reports the light it turns off; only the clicked
    // light, which ends lit, sets the type.
    if (! button->getToggleState())
        return;

    // The index of the clicked light is the noise type.
    for (int i = 0; i < (int) noiseTypeLeds.size(); ++i)
    {
        if (button == noiseTypeLeds[(size_t) i].get())
        {
            // One click is one complete gesture, so a host recording touch or
            // latch automation keeps it.
            auto* noiseType = audioProcessor.parameterState.getParameter (KVParameterId::NOISE_TYPE);
            // Converts the light's index to the normalized value the parameter and host use.
            const auto value = noiseType->convertTo0to1 ((float) i);

            noiseType->beginChangeGesture();

            // Set only when it differs, so clicking the lit type still sends a begin and end
            // gesture but no value.
            if (noiseType->getValue() != value)
                noiseType->setValueNotifyingHost (value);

            noiseType->endChangeGesture();
            return;
        }
    }
}

void KVEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID != KVParameterId::NOISE_TYPE)
        return;

    // Automation may arrive on any thread, the audio thread included: store and
    // post without allocating; the lights change on the message thread.
    pendingNoiseType.store (juce::roundToInt (newValue));
    triggerAsyncUpdate();
}

void KVEditor::handleAsyncUpdate()
{
    // Only the latest stored type is read, so several changes before the update runs collapse into
    // the last one.
    updateNoiseTypeLeds (pendingNoiseType.load());
}

void KVEditor::updateNoiseTypeLeds (int index)
{
    for (int i = 0; i < (int) noiseTypeLeds.size(); ++i)
        noiseTypeLeds[(size_t) i]->setToggleState (index == i, juce::dontSendNotification);
}

//==============================================================================
void KVEditor::showPresetMenu()
{
    auto& manager = *audioProcessor.presetManager;
    const auto [currentCategory, currentName] = audioProcessor.currentPreset.get();

    // The menu is rebuilt at each opening, after a fresh scan of the user presets.
    presetMenu->clear();
    manager.scanUserPresets();

    // The default item is ticked only when the current pair has an empty category and the default
    // name.
    presetMenu->addItem (KVPresetFormat::defaultPresetName, true,
                         currentCategory.isEmpty() && currentName == KVPresetFormat::defaultPresetName,
                         whileEditorExists (*this, [] (KVEditor& e) { e.applyDefaultPreset(); }));

    juce::StringArray categories;

    // Categories are taken in the order the manager keeps them.
    for (const auto& entry : manager.presetsByCategory)
        categories.add (entry.first);

    for (const auto& category : categories)
    {
        juce::PopupMenu subMenu;

        for (const auto& name : manager.getPresets (category))
            subMenu.addItem (name, true, category == currentCategory && name == currentName,
                             whileEditorExists (*this, [category, name] (KVEditor& e) { e.applyPreset (category, name); }));

        // A category with no presets gets no sub-menu.
        if (subMenu.getNumItems() > 0)
            presetMenu->addSubMenu (category, subMenu, true, nullptr, false);
    }

    presetMenu->addSeparator();
    presetMenu->addItem ("SAVE PRESET...", true, false,
                         whileEditorExists (*this, [] (KVEditor& e) { e.savePreset(); }));
    presetMenu->addItem ("LOAD PRESET...", true, false,
                         whileEditorExists (*this, [] (KVEditor& e) { e.loadPreset(); }));

    // Shown asynchronously: a chosen item's action runs later, which is why each goes through
    // whileEditorExists.
    presetMenu->showMenuAsync (juce::PopupMenu::Options()
                                   .withTargetComponent (presetButton.get())
                                   .withParentComponent (this)
                                   .withStandardItemHeight (juce::roundToInt ((float) presetButton->getHeight()
                                                                              * menuItemHeightPerLabelHeight)));
}

void KVEditor::dismissPresetMenu()
{
    // The open menu's windows (sub-menus included) are children of the editor
    // drawn by the label's look. They let go of the look before the label goes,
    // and close without running an item.
    const auto children = getChildren();

    // Loops over a copy of the child list, since closing and hiding menu windows can change the
    // editor's children.
    for (auto* child : children)
    {
        // A child other than the label that draws with the label's look is an open menu window.
        if (child != presetButton.get() && &child->getLookAndFeel() == presetButton.get())
        {
            child->setLookAndFeel (nullptr);
            child->exitModalState (0);
            child->setVisible (false);
        }
    }
}

void KVEditor::applyPreset (const juce::String& category, const juce::String& name)
{
    // A pair the manager no longer has does nothing.
    if (auto* preset = audioProcessor.presetManager->getPreset (category, name))
        applyPresetStream (category, name, *preset->getDataStream());
}

void KVEditor::applyDefaultPreset()
{
    applyPreset ({}, KVPresetFormat::defaultPresetName);
}

void KVEditor::applyPresetStream (const juce::String& category, const juce::String& name, juce::InputStream& stream)
{
    // The pair and the label change first and stay even if the processor
    // rejects the stream.
    audioProcessor.currentPreset.set (category, name);
    audioProcessor.readStateInformation (&stream);
}

namespace
{
    struct PresetEntry
    {
        juce::String category, name;
    };

    // Every preset in menu order, after the default one.
    std::vector<PresetEntry> flattenedPresets (const KVPresetManager& manager)
    {
        // The default preset, with an empty category, is always at position 0, so the list is
        // never empty.
        std::vector<PresetEntry> list { { {}, KVPresetFormat::defaultPresetName } };

        for (const auto& [category, presets] : manager.presetsByCategory)
            for (const auto& preset : presets)
                list.push_back ({ category, preset->name });

        return list;
    }

    int positionOf (const std::vector<PresetEntry>& list, const juce::String& category, const juce::String& name)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].category == category && list[i].name == name)
                return (int) i;

        // -1 when the current pair is not listed; both selectors then go to position 0.
        return -1;
    }
}

void KVEditor::selectNextPreset()
{
    const auto list = flattenedPresets (*audioProcessor.presetManager);
    const auto current = audioProcessor.currentPreset.get();
    const auto position = positionOf (list, current.currentPresetCategory, current.currentPresetName);
    // With 5 entries, position 4 wraps to 0, and an unlisted preset (-1) goes to 0, the default.
    const auto target = (position < 0 || position + 1 >= (int) list.size()) ? 0 : position + 1;

    applyPreset (list[(size_t) target].category, list[(size_t) target].name);
}

void KVEditor::selectPreviousPreset()
{
    const auto list = flattenedPresets (*audioProcessor.presetManager);
    const auto current = audioProcessor.currentPreset.get();
    const auto position = positionOf (list, current.currentPresetCategory, current.currentPresetName);
    // With 5 entries, position 0 wraps to 4, position 3 goes to 2, and an unlisted preset goes to
    // 0.
    const auto target = position < 0 ? 0 : (position == 0 ? (int) list.size() - 1 : position - 1);

    applyPreset (list[(size_t) target].category, list[(size_t) target].name);
}

//==============================================================================
// The chooser opens in the preset folder; the action runs only for a chosen
// file, and only while the editor is still open.
void KVEditor::choosePresetFile (const juce::String& title, int chooserFlags,
                                 std::function<void (KVEditor&, const juce::File&)> action)
{
    const auto folder = audioProcessor.presetManager->getPresetFolder();

    // The chooser offers only files matching the preset format's wildcard.
    fileChooser = std::make_unique<juce::FileChooser> (title, folder, KVPresetFormat::fileWildcard);
    // canSelectFiles is added to whatever mode flags the caller passes.
    fileChooser->launchAsync (chooserFlags | juce::FileBrowserComponent::canSelectFiles,
                              [editor = juce::Component::SafePointer<KVEditor> (this), action] (const juce::FileChooser& chooser) {
                                  const auto file = chooser.getResult();

                                  // An empty File means the chooser was cancelled; a closed editor
                                  // also skips the action.
                                  if (editor != nullptr && file != juce::File())
                                      action (*editor, file);
                              });
}

void KVEditor::savePreset()
{
    choosePresetFile ("SAVE PRESET",
                      juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                      [] (KVEditor& e, const juce::File& file) { e.writeUserPreset (file); });
}

bool KVEditor::writeUserPreset (juce::File file)
{
    // The extension is forced, so a name typed without it still saves as a preset file.
    file = file.withFileExtension (KVPresetFormat::fileExtension);

    juce::MemoryOutputStream stream;
    // The whole preset is written to memory first, then replaces the file in one call.
    KVPresetFormat::writePreset (audioProcessor.parameterState.copyState(), stream);

    // On failure nothing is rescanned, and the current preset stays as it was.
    if (! file.replaceWithData (stream.getData(), stream.getDataSize()))
        return false;

    auto& manager = *audioProcessor.presetManager;
    // Rescanned so the new file appears in the next menu and in the arrow order.
    manager.scanUserPresets();

    // Saved into the preset folder, it becomes the current user preset.
    if (file.getParentDirectory() == manager.getPresetFolder())
    {
        const auto name = KVPresetFormat::presetNameOf (file);
        audioProcessor.currentPreset.set (KVPresetFormat::userCategory, name);
    }

    return true;
}

void KVEditor::loadPreset()
{
    choosePresetFile ("LOAD PRESET", juce::FileBrowserComponent::openMode,
                      [] (KVEditor& e, const juce::File& file) { e.loadUserPreset (file); });
}

void KVEditor::loadUserPreset (const juce::File& file)
{
    const auto data = KVPresetManager::readUserPresetFile (file);

    // Data that is not a preset shows the error overlay and changes nothing else.
    if (! KVPresetFormat::holdsPreset (data))
    {
        errorOverlay->setVisible (true);
        return;
    }

    // A loaded preset joins the user presets, without replacing another one.
    auto& manager = *audioProcessor.presetManager;
    const auto folder = manager.getPresetFolder();
    auto target = file;

    // A file already in the preset folder is applied where it is.
    if (file.getParentDirectory() != folder)
    {
        folder.createDirectory();
        target = folder.getChildFile (file.getFileName());

        // A name already taken by different content gets a new sibling name, so the old preset
        // survives; identical content reuses the existing file.
        if (target.existsAsFile() && ! target.hasIdenticalContentTo (file))
            target = target.getNonexistentSibling (false);

        // An existing target here has identical content and is used as it is; only a new target is
        // copied.
        if (! target.existsAsFile() && ! file.copyFileTo (target))
        {
            // The folder cannot take it: apply it all the same.
            juce::MemoryInputStream stream (data, false);
            applyPresetStream (KVPresetFormat::userCategory, KVPresetFormat::presetNameOf (file), stream);
            return;
        }
    }

    manager.scanUserPresets();
    // Applied by the target's name after the rescan, so the stream comes from the manager's entry
    // for the copied file.
    applyPreset (KVPresetFormat::userCategory, KVPresetFormat::presetNameOf (target));
}
