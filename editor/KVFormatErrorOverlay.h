#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A veil over the whole editor telling that a preset file cannot be read, with
// an "OK" button that hides it. Hidden until its owner shows it. The look part
// draws only the button.
class KVFormatErrorOverlay : public juce::Component,
                             public juce::LookAndFeel_V4
{
public:
    KVFormatErrorOverlay();
    ~KVFormatErrorOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::TextButton okButton;

private:
    juce::Font textFont() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVFormatErrorOverlay)
};
