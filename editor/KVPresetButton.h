#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/KVCurrentPreset.h"

// The deck's preset label: the current preset's name in pale grey, worn away
// through a texture whose crop follows a hash of the name, so every name keeps
// its own wear. It is its own look and also the look of the preset menu.
class KVPresetButton : public juce::TextButton,
                       public juce::LookAndFeel_V4,
                       private juce::ChangeListener
{
public:
    explicit KVPresetButton (KVCurrentPreset& presetToShow);
    ~KVPresetButton() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    // 64-bit hash of the text's UTF-8 bytes that picks the wear of a name.
    static juce::uint64 labelHash (const juce::String& text);

    // Top-left corner of the texture crop worn by a label of that text and size.
    static juce::Point<int> textureCropOrigin (const juce::String& text, int width, int height);

    // The worn label for the current text and size, drawn at a display scale
    // (physical pixels per logical pixel); kept until the text, size or scale change.
    juce::Image getWornLabel (float scale);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showCurrentPreset();

    juce::Image buildWornLabel (float scale) const;

    KVCurrentPreset& currentPreset;

    juce::Image wornLabel;
    juce::String wornLabelText;
    juce::Rectangle<int> wornLabelArea;
    float wornLabelScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPresetButton)
};
