/*
 * Draws the unreadable-preset veil, lays out its OK button in proportion to the overlay, and acts
 * as the look for that one button. The constructor gives the button this object as its look, and
 * the destructor releases it again. Clicking the button hides the overlay, and showing it again
 * raises it above its siblings. Every size is a percentage of the overlay's width or height, so
 * the whole overlay scales with the editor.
 */
#include "KVFormatErrorOverlay.h"

#include "resources/KVResources.h"

namespace
{
    constexpr juce::uint32 veilColour = 0xe6191919;
    constexpr juce::uint32 textColour = 0xffafafaf;
    constexpr juce::uint32 buttonFrameColour = 0xff616264;
    constexpr juce::uint32 buttonFieldColour = 0xff222426;
    constexpr float buttonDownBrightening = 0.2f;

    // The message sits a twentieth of the height above the centre.
    constexpr int textRaiseDivisor = 20;

    // Text height, button width, button height and the button's drop below centre, each as a
    // percentage of the overlay.
    constexpr int textHeightPercent = 3;
    constexpr int buttonWidthPercent = 10;
    constexpr int buttonHeightPercent = 6;
    constexpr int buttonDropPercent = 8;
}

KVFormatErrorOverlay::KVFormatErrorOverlay()
{
    okButton.setButtonText ("OK");
    okButton.setLookAndFeel (this);
    // Hiding is all the button does; the overlay stays in its owner and can be shown again.
    okButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (okButton);
}

KVFormatErrorOverlay::~KVFormatErrorOverlay()
{
    // The button goes before this look, but must not keep pointing at it.
    okButton.setLookAndFeel (nullptr);
}

juce::Font KVFormatErrorOverlay::textFont() const
{
    // For an overlay 400 pixels high the font is 3 x 400 x 0.01 = 12 pixels.
    return KVFonts::montserratSemiBold ((float) (textHeightPercent * getHeight()) * 0.01f);
}

void KVFormatErrorOverlay::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (juce::Colour (veilColour));
    g.setFont (textFont());
    g.setColour (juce::Colour (textColour));
    // The text box is the whole overlay shifted up by h / 20, so at 400 pixels high the message
    // centres 20 pixels above the middle.
    g.drawFittedText ("ERROR\n\nUNSUPPORTED FILE FORMAT", juce::Rectangle<int> (0, -(h / textRaiseDivisor), w, h),
                      juce::Justification::centred, 1, 1.0f);
}

void KVFormatErrorOverlay::visibilityChanged()
{
    // Shown, it lies above everything its owner holds, even what was added
    // on top after it.
    if (isVisible())
        toFront (false);
}

void KVFormatErrorOverlay::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const auto bw = (float) (buttonWidthPercent * getWidth()) * 0.01f;
    const auto bh = (float) (buttonHeightPercent * getHeight()) * 0.01f;
    const auto x = (w - bw) * 0.5f;
    // The button is centred, then lowered by 8% of the height; at 1000 x 500 it is 100 x 30 at
    // (450, 275).
    const auto y = (h - bh) * 0.5f + (float) (buttonDropPercent * getHeight()) * 0.01f;

    okButton.setBounds (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (bw), juce::roundToInt (bh));
}

void KVFormatErrorOverlay::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool, bool shouldDrawButtonAsDown)
{
    const auto bw = button.getWidth();
    const auto bh = button.getHeight();

    g.setColour (juce::Colour (buttonFrameColour));
    // The frame colour fills the whole button and the field covers all of it except a one-pixel
    // border; jmax keeps a button under 2 pixels from getting a negative size.
    g.fillRect (0, 0, bw, bh);

    const auto field = juce::Colour (buttonFieldColour);
    g.setColour (shouldDrawButtonAsDown ? field.brighter (buttonDownBrightening) : field);
    g.fillRect (1, 1, juce::jmax (bw - 2, 0), juce::jmax (bh - 2, 0));
}

void KVFormatErrorOverlay::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (textFont());
    g.setColour (juce::Colour (textColour));
    // Draws the fixed "OK" rather than the button's own text, in the same font as the message.
    g.drawFittedText ("OK", 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred, 1, 1.0f);
}
