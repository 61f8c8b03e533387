/*
 * Declares the plugin window, which keeps its controls in step with the processor's parameters
 * through one attachment per control. It also reacts to three other sources: parameter-change
 * callbacks, clicks on its own buttons, and a deferred update that runs on the message thread. The
 * two window pictures are cached in deckPictures, and getDeckPictures calls drawDeckPictures again
 * only when it sees a new area or display scale. Presets are handled through the preset button, a
 * popup menu, two arrow buttons and a file dialog held in fileChooser.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "editor/KVButton.h"
#include "editor/KVCassetteComponent.h"
#include "editor/KVCounter.h"
#include "editor/KVFormatErrorOverlay.h"
#include "editor/KVKnob.h"
#include "editor/KVLed.h"
#include "editor/KVMeter.h"
#include "editor/KVPresetButton.h"
#include "editor/KVSlider.h"
#include "editor/KVToggle.h"

#include <array>
#include <memory>

// Only a reference to the processor is held, so a forward declaration is enough here.
class KVProcessor;

// The cassette deck: two full-window pictures, 28 widgets laid out at fixed
// fractions of the window, a fixed 2.04 aspect between 816 x 400 and
// 1224 x 600, and the preset label, menu and arrows. The pictures are drawn
// once per size and display scale and copied from then on.
class KVEditor : public juce::AudioProcessorEditor,
                 private juce::AudioProcessorValueTreeState::Listener,
                 private juce::Button::Listener,
                 private juce::AsyncUpdater
{
public:
    explicit KVEditor (KVProcessor& processor);
    ~KVEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void buttonClicked (juce::Button*) override;
    void handleAsyncUpdate() override;

    void updateNoiseTypeLeds (int index);

    // Both window pictures at the current size, drawn at a display scale
    // (physical pixels per logical pixel); kept until the size or scale change.
    const juce::Image& getDeckPictures (float scale);
    // Renders a fresh image without touching the cache; getDeckPictures decides when it is needed.
    juce::Image drawDeckPictures (float scale) const;

    void showPresetMenu();
    void dismissPresetMenu();
    void selectPreviousPreset();
    void selectNextPreset();
    void applyPreset (const juce::String& category, const juce::String& name);
    void applyDefaultPreset();
    void applyPresetStream (const juce::String& category, const juce::String& name, juce::InputStream& stream);
    // The action receives the editor and the chosen file as arguments rather than capturing them.
    void choosePresetFile (const juce::String& title, int chooserFlags, std::function<void (KVEditor&, const juce::File&)> action);
    void savePreset();
    void loadPreset();
    bool writeUserPreset (juce::File file);
    void loadUserPreset (const juce::File& file);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    KVProcessor& audioProcessor;
    // An AudioProcessorValueTreeState listener can be called on any thread, while the lights are
    // changed on the message thread; the value passes between them through this atomic.
    std::atomic<int> pendingNoiseType { 0 };

    juce::Image deckPictures;
    // The logical area the cached pictures were drawn for; any change makes them stale.
    juce::Rectangle<int> deckPicturesArea;
    // Starts at zero so that the first request, at any real display scale, finds the cache stale.
    float deckPicturesScale = 0.0f;

    std::unique_ptr<KVPresetButton> presetButton;
    std::unique_ptr<KVButton<22>> previousPresetButton;
    std::unique_ptr<KVButton<22>> nextPresetButton;
    std::unique_ptr<juce::PopupMenu> presetMenu;
    std::unique_ptr<KVCassetteComponent> cassetteView;
    std::unique_ptr<KVToggle> stereoSwitch;
    std::unique_ptr<KVKnob> azimuthXKnob;
    std::unique_ptr<KVKnob> azimuthYKnob;
    std::unique_ptr<KVCounter> counterDisplay;
    std::unique_ptr<KVButton<0>> counterResetButton;
    std::unique_ptr<KVKnob> delayTimeKnob;
    std::unique_ptr<KVKnob> delayFeedbackKnob;
    std::unique_ptr<KVKnob> noiseKnob;
    std::unique_ptr<KVKnob> badCableKnob;
    std::array<std::unique_ptr<KVLed>, 3> noiseTypeLeds;
    std::unique_ptr<KVSlider> ageFader;
    std::unique_ptr<KVSlider> biasFader;
    std::unique_ptr<KVSlider> dirtFader;
    std::unique_ptr<KVSlider> freqRespFader;
    std::unique_ptr<KVKnob> depthKnob;
    std::unique_ptr<KVKnob> rateKnob;
    std::unique_ptr<KVKnob> jitterKnob;
    std::unique_ptr<KVKnob> inputKnob;
    std::unique_ptr<KVKnob> outputKnob;
    std::unique_ptr<KVToggle> powerSwitch;
    std::unique_ptr<KVMeter> meterLeft;
    std::unique_ptr<KVMeter> meterRight;
    // Reports a preset file that cannot be read; when made visible it brings itself above every
    // other widget.
    std::unique_ptr<KVFormatErrorOverlay> errorOverlay;

    // Declared after the widgets: they go before the controls they hold.
    std::unique_ptr<ButtonAttachment> stereoAttachment;
    std::unique_ptr<SliderAttachment> azimuthXAttachment;
    std::unique_ptr<SliderAttachment> azimuthYAttachment;
    std::unique_ptr<SliderAttachment> delayTimeAttachment;
    std::unique_ptr<SliderAttachment> delayFeedbackAttachment;
    std::unique_ptr<SliderAttachment> noiseAttachment;
    std::unique_ptr<SliderAttachment> badCableAttachment;
    std::unique_ptr<SliderAttachment> ageAttachment;
    std::unique_ptr<SliderAttachment> biasAttachment;
    std::unique_ptr<SliderAttachment> dirtAttachment;
    std::unique_ptr<SliderAttachment> freqRespAttachment;
    std::unique_ptr<SliderAttachment> depthAttachment;
    std::unique_ptr<SliderAttachment> rateAttachment;
    std::unique_ptr<SliderAttachment> jitterAttachment;
    std::unique_ptr<SliderAttachment> inputAttachment;
    std::unique_ptr<SliderAttachment> outputAttachment;
    std::unique_ptr<ButtonAttachment> powerAttachment;

    // The open save or load dialog, if any.
    std::unique_ptr<juce::FileChooser> fileChooser;

    // Gives the test helper access to the private members.
    friend struct KVEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVEditor)
};
