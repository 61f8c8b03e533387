#include "KVEditor.h"

#include "processor/KVProcessor.h"
#include "resources/KVResources.h"

namespace
{
    constexpr float widthPerHeight = 2.04f;
    constexpr int minimumWidth = 816;
    constexpr int minimumHeight = 400;
    constexpr int maximumWidth = 1224;
    constexpr int maximumHeight = 600;

    constexpr int noiseTypeRadioGroup = 1;
    constexpr float menuItemHeightPerLabelHeight = 1.25f;
    constexpr int presetTreeChildren = 17;

    const juce::String defaultPresetName { "DEFAULT" };
    const juce::String userPresetsCategory { "USER PRESETS" };
    const juce::String presetFileWildcard { "*.kvpreset" };
}

KVEditor::KVEditor (KVProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      presetButton (std::make_unique<KVPresetButton>()),
      previousPresetButton (std::make_unique<KVButton<22>> (KVImages::arrowLeft)),
      nextPresetButton (std::make_unique<KVButton<22>> (KVImages::arrowRight)),
      presetMenu (std::make_unique<juce::PopupMenu>()),
      cassetteView (std::make_unique<KVCassetteComponent> (p)),
      stereoSwitch (std::make_unique<KVToggle> (KVImages::cassetteMonoStereo)),
      azimuthXKnob (std::make_unique<KVKnob> (KVImages::knobXY)),
      azimuthYKnob (std::make_unique<KVKnob> (KVImages::knobXY)),
      counterDisplay (std::make_unique<KVCounter> (p)),
      counterResetButton (std::make_unique<KVButton<0>> (KVImages::buttonCounter)),
      delayTimeKnob (std::make_unique<KVKnob> (KVImages::knobTime)),
      delayFeedbackKnob (std::make_unique<KVKnob> (KVImages::knobFeedback)),
      noiseKnob (std::make_unique<KVKnob> (KVImages::knobNoise)),
      badCableKnob (std::make_unique<KVKnob> (KVImages::knobBadCable)),
      noiseTypeLeds { std::make_unique<KVLed> (KVImages::toggleNoise, p),
                      std::make_unique<KVLed> (KVImages::toggleNoise, p),
                      std::make_unique<KVLed> (KVImages::toggleNoise, p) },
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
      meterLeft (std::make_unique<KVMeter> (0, p, KVImages::arrowVULeft)),
      meterRight (std::make_unique<KVMeter> (1, p, KVImages::arrowVULeft)),
      errorOverlay (std::make_unique<KVFormatErrorOverlay>())
{
    auto& state = audioProcessor.parameterState;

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

    presetButton->setButtonText (defaultPresetName);

    if (audioProcessor.currentPresetName.isNotEmpty())
        presetButton->setButtonText (audioProcessor.currentPresetName);

    presetMenu->setLookAndFeel (presetButton.get());

    presetButton->onClick = [this] { showPresetMenu(); };
    previousPresetButton->onClick = [this] { selectPreviousPreset(); };
    nextPresetButton->onClick = [this] { selectNextPreset(); };
    counterResetButton->onClick = [this] { resetCounter(); };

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

    addChildComponent (errorOverlay.get());

    // "Noise type" has no attachment: the editor drives its three lights. Read
    // from the parameter: a host thread may be replacing the state tree now.
    const auto noiseType = juce::roundToInt (state.getRawParameterValue (KVParameterId::NOISE_TYPE)->load());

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
    setSize ((int) ((float) height * widthPerHeight), height);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio ((double) widthPerHeight);
    setResizable (false, true);
}

KVEditor::~KVEditor()
{
    audioProcessor.parameterState.removeParameterListener (KVParameterId::NOISE_TYPE, this);
}

void KVEditor::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const juce::Rectangle<float> area (0.0f, 0.0f, (float) getWidth(), (float) getHeight());

    for (auto* picture : { KVImages::background(), KVImages::sticker() })
        if (picture != nullptr)
            picture->drawWithin (g, area, juce::RectanglePlacement::stretchToFit, 1.0f);
}

void KVEditor::resized()
{
    presetButton->setBoundsRelative (0.148f, 0.302f, 0.199f, 0.044f);
    previousPresetButton->setBoundsRelative (0.128f, 0.302f, 0.02f, 0.044f);
    nextPresetButton->setBoundsRelative (0.347f, 0.302f, 0.02f, 0.044f);
    cassetteView->setBoundsRelative (0.0833f, 0.374f, 0.3324f, 0.432f);
    stereoSwitch->setBoundsRelative (0.1362f, 0.532f, 0.0147f, 0.066f);
    azimuthXKnob->setBoundsRelative (0.2039f, 0.836f, 0.0196f, 0.04f);
    azimuthYKnob->setBoundsRelative (0.2608f, 0.836f, 0.0196f, 0.04f);
    counterDisplay->setBoundsRelative (0.4561f, 0.2102f, 0.0389f, 0.033f);
    counterResetButton->setBoundsRelative (0.5105f, 0.195f, 0.0294f, 0.082f);
    delayTimeKnob->setBoundsRelative (0.4549f, 0.426f, 0.05f, 0.106f);
    delayFeedbackKnob->setBoundsRelative (0.5461f, 0.426f, 0.05f, 0.106f);
    noiseKnob->setBoundsRelative (0.4549f, 0.652f, 0.05f, 0.106f);
    badCableKnob->setBoundsRelative (0.5451f, 0.652f, 0.05f, 0.106f);
    noiseTypeLeds[0]->setBoundsRelative (0.4618f, 0.854f, 0.0373f, 0.078f);
    noiseTypeLeds[1]->setBoundsRelative (0.5069f, 0.854f, 0.0373f, 0.078f);
    noiseTypeLeds[2]->setBoundsRelative (0.552f, 0.854f, 0.0373f, 0.078f);
    ageFader->setBoundsRelative (0.6471f, 0.37f, 0.0392f, 0.205f);
    biasFader->setBoundsRelative (0.7225f, 0.37f, 0.0392f, 0.205f);
    dirtFader->setBoundsRelative (0.798f, 0.37f, 0.0392f, 0.205f);
    freqRespFader->setBoundsRelative (0.8735f, 0.37f, 0.0392f, 0.205f);
    depthKnob->setBoundsRelative (0.6451f, 0.612f, 0.0686f, 0.148f);
    rateKnob->setBoundsRelative (0.7471f, 0.612f, 0.0686f, 0.148f);
    jitterKnob->setBoundsRelative (0.848f, 0.612f, 0.0686f, 0.148f);
    inputKnob->setBoundsRelative (0.6373f, 0.844f, 0.048f, 0.098f);
    outputKnob->setBoundsRelative (0.7167f, 0.844f, 0.048f, 0.098f);
    powerSwitch->setBoundsRelative (0.8843f, 0.84f, 0.03f, 0.11f);
    meterLeft->setBoundsRelative (0.6206f, 0.066f, 0.1529f, 0.136f);
    meterRight->setBoundsRelative (0.7873f, 0.066f, 0.1529f, 0.136f);
    errorOverlay->setBounds (0, 0, getWidth(), getHeight());

    audioProcessor.editorHeight = getHeight();
}

//==============================================================================
void KVEditor::buttonClicked (juce::Button* button)
{
    auto noiseType = audioProcessor.parameterState.getParameterAsValue (KVParameterId::NOISE_TYPE);

    for (int i = 0; i < (int) noiseTypeLeds.size(); ++i)
    {
        if (button == noiseTypeLeds[(size_t) i].get())
        {
            noiseType.setValue (i);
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
    updateNoiseTypeLeds (pendingNoiseType.load());
}

void KVEditor::updateNoiseTypeLeds (int index)
{
    for (int i = 0; i < (int) noiseTypeLeds.size(); ++i)
        noiseTypeLeds[(size_t) i]->setToggleState (index == i, juce::dontSendNotification);
}

void KVEditor::resetCounter()
{
    audioProcessor.counterPhase.store (0.0f);
}

//==============================================================================
void KVEditor::showPresetMenu()
{
    auto& manager = *audioProcessor.presetManager;
    const auto& currentCategory = audioProcessor.currentPresetCategory;
    const auto& currentName = audioProcessor.currentPresetName;

    presetMenu->clear();
    manager.scanUserPresets();

    presetMenu->addItem (defaultPresetName, true,
                         currentCategory.isEmpty() && currentName == defaultPresetName,
                         [this] { applyDefaultPreset(); });

    juce::StringArray categories;

    for (const auto& entry : manager.presetsByCategory)
        categories.add (entry.first);

    for (const auto& category : categories)
    {
        juce::PopupMenu subMenu;

        for (const auto& name : manager.getPresets (category))
            subMenu.addItem (name, true, category == currentCategory && name == currentName,
                             [this, category, name] { applyPreset (category, name); });

        if (subMenu.getNumItems() > 0)
            presetMenu->addSubMenu (category, subMenu, true, nullptr, false);
    }

    presetMenu->addSeparator();
    presetMenu->addItem ("SAVE PRESET...", true, false, [this] { savePreset(); });
    presetMenu->addItem ("LOAD PRESET...", true, false, [this] { loadPreset(); });

    presetMenu->showMenuAsync (juce::PopupMenu::Options()
                                   .withTargetComponent (presetButton.get())
                                   .withParentComponent (this)
                                   .withStandardItemHeight (juce::roundToInt ((float) presetButton->getHeight()
                                                                              * menuItemHeightPerLabelHeight)));
}

void KVEditor::applyPreset (const juce::String& category, const juce::String& name)
{
    auto* preset = audioProcessor.presetManager->getPreset (category, name);

    if (preset == nullptr)
        return;

    // The pair changes first and stays even if the processor rejects the stream.
    audioProcessor.currentPresetCategory = category;
    audioProcessor.currentPresetName = name;
    audioProcessor.readStateInformation (preset->getDataStream().get());
    presetButton->setButtonText (name);
}

void KVEditor::applyDefaultPreset()
{
    auto* preset = audioProcessor.presetManager->getDefaultPreset();

    audioProcessor.currentPresetCategory = {};
    audioProcessor.currentPresetName = defaultPresetName;
    audioProcessor.readStateInformation (preset->getDataStream().get());
    presetButton->setButtonText (defaultPresetName);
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
        std::vector<PresetEntry> list { { {}, defaultPresetName } };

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

        return -1;
    }
}

void KVEditor::selectNextPreset()
{
    const auto list = flattenedPresets (*audioProcessor.presetManager);
    const auto position = positionOf (list, audioProcessor.currentPresetCategory, audioProcessor.currentPresetName);
    const auto target = (position < 0 || position + 1 >= (int) list.size()) ? 0 : position + 1;

    applyPreset (list[(size_t) target].category, list[(size_t) target].name);
}

void KVEditor::selectPreviousPreset()
{
    const auto list = flattenedPresets (*audioProcessor.presetManager);
    const auto position = positionOf (list, audioProcessor.currentPresetCategory, audioProcessor.currentPresetName);
    const auto target = position < 0 ? 0 : (position == 0 ? (int) list.size() - 1 : position - 1);

    applyPreset (list[(size_t) target].category, list[(size_t) target].name);
}

//==============================================================================
void KVEditor::savePreset()
{
    const auto folder = audioProcessor.presetManager->getPresetFolder();

    fileChooser = std::make_unique<juce::FileChooser> ("SAVE PRESET", folder, presetFileWildcard);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode
                                  | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [editor = juce::Component::SafePointer<KVEditor> (this)] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();

                                  if (editor != nullptr && file != juce::File())
                                      editor->writeUserPreset (file);
                              });
}

bool KVEditor::writeUserPreset (juce::File file)
{
    file = file.withFileExtension ("kvpreset");

    // A preset holds every parameter but "Power": applying one switches the deck on.
    auto tree = audioProcessor.parameterState.copyState();
    tree.removeChild (tree.getChildWithProperty ("id", KVParameterId::POWER), nullptr);

    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    if (! file.replaceWithData (stream.getData(), stream.getDataSize()))
        return false;

    auto& manager = *audioProcessor.presetManager;
    manager.scanUserPresets();

    // Saved into the preset folder, it becomes the current user preset.
    if (file.getParentDirectory() == manager.getPresetFolder())
    {
        const auto name = file.getFileNameWithoutExtension().toUpperCase();
        audioProcessor.currentPresetCategory = userPresetsCategory;
        audioProcessor.currentPresetName = name;
        presetButton->setButtonText (name);
    }

    return true;
}

void KVEditor::loadPreset()
{
    const auto folder = audioProcessor.presetManager->getPresetFolder();

    fileChooser = std::make_unique<juce::FileChooser> ("LOAD PRESET", folder, presetFileWildcard);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [editor = juce::Component::SafePointer<KVEditor> (this)] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();

                                  if (editor != nullptr && file != juce::File())
                                      editor->loadUserPreset (file);
                              });
}

void KVEditor::loadUserPreset (const juce::File& file)
{
    juce::FileInputStream input (file);
    const auto data = input.openedOk() ? KVPresetManager::readUserPresetData (input) : juce::MemoryBlock();

    juce::MemoryInputStream stream (data, false);
    const auto tree = juce::ValueTree::readFromStream (stream);

    if (! tree.isValid() || tree.getNumChildren() != presetTreeChildren)
    {
        errorOverlay->setVisible (true);
        return;
    }

    // A loaded preset joins the user presets, without replacing another one.
    auto& manager = *audioProcessor.presetManager;
    const auto folder = manager.getPresetFolder();
    auto target = file;

    if (file.getParentDirectory() != folder)
    {
        folder.createDirectory();
        target = folder.getChildFile (file.getFileName());

        if (target.existsAsFile() && ! target.hasIdenticalContentTo (file))
            target = target.getNonexistentSibling (false);

        if (! target.existsAsFile() && ! file.copyFileTo (target))
        {
            // The folder cannot take it: apply it all the same.
            const auto name = file.getFileNameWithoutExtension().toUpperCase();
            audioProcessor.currentPresetCategory = userPresetsCategory;
            audioProcessor.currentPresetName = name;
            juce::MemoryInputStream presetStream (data, false);
            audioProcessor.readStateInformation (&presetStream);
            presetButton->setButtonText (name);
            return;
        }
    }

    manager.scanUserPresets();
    applyPreset (userPresetsCategory, target.getFileNameWithoutExtension().toUpperCase());
}
