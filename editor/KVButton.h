#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A push button drawn from two pictures (released, held down), fitted into its
// bounds inset by N per cent of its height on every side. It is its own look.
template <int N>
class KVButton : public juce::TextButton,
                 private juce::LookAndFeel_V4
{
public:
    explicit KVButton (std::function<juce::Image (bool)> imageForDown);
    ~KVButton() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    std::function<juce::Image (bool)> getImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVButton)
};

extern template class KVButton<22>;
extern template class KVButton<0>;
