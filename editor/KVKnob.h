#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A rotary knob (vertical drag, no text box) drawn as the filmstrip frame of
// its position. Its own look.
class KVKnob : public juce::Slider,
               private juce::LookAndFeel_V4
{
public:
    explicit KVKnob (std::function<juce::Image (double)> imageForPosition);
    ~KVKnob() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

private:
    std::function<juce::Image (double)> getImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVKnob)
};
