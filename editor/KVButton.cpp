/*
 * Draws the picture button. It sets itself as its own look, so the framework calls these drawing
 * overrides. It draws the released or held picture inside an inset frame and leaves the caption
 * empty.
 */
#include "KVButton.h"

template <int N>
KVButton<N>::KVButton (std::function<juce::Image (bool)> imageForDown)
    : getImage (std::move (imageForDown))
{
    setLookAndFeel (this);
}

template <int N>
KVButton<N>::~KVButton()
{
    // Unsets the look before the object goes away, so the button no longer refers to itself as its
    // look.
    setLookAndFeel (nullptr);
}

template <int N>
void KVButton<N>::drawButtonBackground (juce::Graphics& g, juce::Button&, const juce::Colour&,
                                        bool, bool shouldDrawButtonAsDown)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // With N = 22 and a height of 50, the inset is 11 on every side.
    const auto inset = (float) N * h * 0.01f;

    const auto image = getImage (shouldDrawButtonAsDown);

    if (image.isValid())
        g.drawImage (image,
                     { inset, inset, juce::jmax (w - 2.0f * inset, 0.0f), juce::jmax (h - 2.0f * inset, 0.0f) },
                     juce::RectanglePlacement::centred, false);
}

// The pictures are the whole button: no caption.
template <int N>
void KVButton<N>::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool)
{
}

template class KVButton<22>;
template class KVButton<0>;
