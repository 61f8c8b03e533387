/*
 * Draws the knob by asking the supplied function for the image at the slider's 0 to 1 position and
 * fitting it, centred, into the knob's bounds; the knob acts as its own look.
 */
#include "KVKnob.h"

KVKnob::KVKnob (std::function<juce::Image (double)> imageForPosition)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox),
      getImage (std::move (imageForPosition))
{
    setLookAndFeel (this);
}

KVKnob::~KVKnob()
{
    setLookAndFeel (nullptr);
}

void KVKnob::drawRotarySlider (juce::Graphics& g, int, int, int, int,
                               float sliderPosProportional, float, float, juce::Slider&)
{
    const auto image = getImage ((double) sliderPosProportional);

    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, false);
}
