/*
 * Toggle button that is its own look: it paints the picture for its state, fitted and centred with
 * its proportions kept, or nothing for a null image.
 */
#include "KVToggle.h"

KVToggle::KVToggle (std::function<juce::Image (bool)> imageForState)
    : getImage (std::move (imageForState))
{
    setLookAndFeel (this);
}

KVToggle::~KVToggle()
{
    setLookAndFeel (nullptr);
}

void KVToggle::drawToggleButton (juce::Graphics& g, juce::ToggleButton&, bool, bool)
{
    const auto image = getImage (getToggleState());

    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, false);
}
