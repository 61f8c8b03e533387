/*
 * Vertical slider that is its own look and feel: each paint asks the supplied function for the
 * picture of the current value and stretches it over the bounds, while the layout narrows the band
 * the pointer acts on.
 */
#include "KVSlider.h"

KVSlider::KVSlider (std::function<juce::Image (double)> imageForValue)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox),
      getImage (std::move (imageForValue))
{
    setLookAndFeel (this);
}

KVSlider::~KVSlider()
{
    // The look is this object itself, so it is cleared before its LookAndFeel base is destroyed.
    setLookAndFeel (nullptr);
}

void KVSlider::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                 juce::Slider::SliderStyle, juce::Slider&)
{
    const auto image = getImage (getValue());

    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
}

juce::Slider::SliderLayout KVSlider::getSliderLayout (juce::Slider&)
{
    constexpr float topTrimPercent = 15.0f;
    constexpr float bottomTrimPercent = 30.0f;

    const auto h = (float) getHeight();
    auto band = getLocalBounds().toFloat();
    // At a height of 200 the band runs from 30 to 140, 110 pixels for the whole value range.
    band.removeFromTop (topTrimPercent * h * 0.01f);
    band.removeFromBottom (bottomTrimPercent * h * 0.01f);

    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { juce::roundToInt (band.getX()), juce::roundToInt (band.getY()),
                            juce::roundToInt (band.getWidth()), juce::roundToInt (band.getHeight()) };
    layout.textBoxBounds = {};
    return layout;
}
