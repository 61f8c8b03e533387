#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// An on/off switch drawn from the picture of its toggle state. Its own look.
class KVToggle : public juce::ToggleButton,
                 private juce::LookAndFeel_V4
{
public:
    explicit KVToggle (std::function<juce::Image (bool)> imageForState);
    ~KVToggle() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    std::function<juce::Image (bool)> getImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVToggle)
};
