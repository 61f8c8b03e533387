#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A vertical fader drawn as the filmstrip frame of its value, stretched over
// its whole bounds; the pointer acts between 15 % and 70 % of its height,
// where the picture's slot lies. Its own look.
class KVSlider : public juce::Slider,
                 private juce::LookAndFeel_V4
{
public:
    explicit KVSlider (std::function<juce::Image (double)> imageForValue);
    ~KVSlider() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

private:
    std::function<juce::Image (double)> getImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSlider)
};
