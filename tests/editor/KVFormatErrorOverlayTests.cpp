/*
 * Tests KVFormatErrorOverlay alone and inside KVEditor: where the OK button sits at each window
 * size and how its background is coloured when up, down or hovered. They also check the
 * translucent veil with its message and, in an open editor, that the shown overlay takes hit tests
 * over the widgets and the resize corner until OK hides it.
 */
#include "EditorTestAccess.h"

using Access = KVEditorTestAccess;

TEST (KVFormatErrorOverlay, ButtonSitsBelowTheCentreAtEverySize)
{
    // The button is 10 % of the width and 6 % of the height, centred across, with its top at 55 %
    // of the height: at 836 x 410 that gives 83.6, 24.6 and 225.5, rounded to 84, 25 and 226, and
    // x = (836 - 84) / 2 = 376.
    const struct
    {
        int w, h;
        juce::Rectangle<int> button;
    } cases[] = {
        { 1020, 500, { 459, 275, 102, 30 } },
        { 816, 400, { 367, 220, 82, 24 } },
        { 1224, 600, { 551, 330, 122, 36 } },
        { 836, 410, { 376, 226, 84, 25 } },
    };

    KVFormatErrorOverlay overlay;
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.okButton.getButtonText(), "OK");

    for (const auto& c : cases)
    {
        overlay.setSize (c.w, c.h);
        EXPECT_EQ (overlay.okButton.getBounds(), c.button) << c.w << " x " << c.h;
    }
}

TEST (KVFormatErrorOverlay, ButtonFieldBrightensWhileHeldDown)
{
    KVFormatErrorOverlay overlay;
    overlay.setSize (1020, 500);
    auto& ok = overlay.okButton;

    const auto drawn = [&] (bool down) {
        juce::Image image (juce::Image::ARGB, ok.getWidth(), ok.getHeight(), true);
        juce::Graphics g (image);
        // Called directly on a clear image the size of the button; the colour argument is red,
        // which none of the expected pixels show.
        overlay.drawButtonBackground (g, ok, juce::Colours::red, false, down);
        return image;
    };

    const auto up = drawn (false);
    const auto down = drawn (true);

    // The corners give the edge colour and (50, 15) the field inside it; only the field changes
    // when the button is held down.
    EXPECT_EQ (up.getPixelAt (0, 0).getARGB(), 0xff616264u);
    EXPECT_EQ (up.getPixelAt (101, 29).getARGB(), 0xff616264u);
    EXPECT_EQ (up.getPixelAt (50, 15).getARGB(), 0xff222426u);
    EXPECT_EQ (down.getPixelAt (0, 0).getARGB(), 0xff616264u);
    EXPECT_EQ (down.getPixelAt (50, 15).getARGB(), 0xff46484au);

    // Hovering changes nothing.
    juce::Image hovered (juce::Image::ARGB, ok.getWidth(), ok.getHeight(), true);
    {
        juce::Graphics g (hovered);
        // Highlighted but not down.
        overlay.drawButtonBackground (g, ok, juce::Colours::red, true, false);
    }
    EXPECT_EQ (hovered.getPixelAt (50, 15).getARGB(), 0xff222426u);
}

TEST (KVFormatErrorOverlay, VeilsTheDeckInTranslucentDarkGrey)
{
    KVFormatErrorOverlay overlay;
    overlay.setSize (1020, 500);
    overlay.setVisible (true);

    const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds());
    // Alpha 230 at a point far from the message and the button.
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 230);

    // The message is drawn above the centre: some text pixels lie between
    // the top of the box and the button.
    bool text = false;

    // A red channel above 100 anywhere in this box counts as drawn text.
    for (int y = 180; y < 270 && ! text; ++y)
        for (int x = 400; x < 620 && ! text; ++x)
            text = image.getPixelAt (x, y).getRed() > 100;

    EXPECT_TRUE (text);
}

namespace
{
    class KVFormatErrorOverlayInEditor : public kvtest::EditorFixture
    {
    };
}

TEST_F (KVFormatErrorOverlayInEditor, CoversTheDeckUntilOkIsClicked)
{
    auto& e = openEditor();
    e.setVisible (true);
    auto& overlay = Access::errorOverlay (e);
    ASSERT_FALSE (overlay.isVisible());

    // This point lies inside delayTimeKnob's bounds at the default size.
    const juce::Point<int> overAKnob { 489, 239 };
    EXPECT_NE (e.getComponentAt (overAKnob), &overlay);

    overlay.setVisible (true);
    EXPECT_EQ (e.getComponentAt (overAKnob), &overlay);

    overlay.okButton.triggerClick();
    // Messages are pumped before the overlay is checked hidden and out of the way of hit tests.
    kvtest::pumpMessages (20);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_NE (e.getComponentAt (overAKnob), &overlay);
}

TEST_F (KVFormatErrorOverlayInEditor, VeilsTheResizeCornerToo)
{
    auto& e = openEditor();
    e.setVisible (true);
    auto& overlay = Access::errorOverlay (e);
    overlay.setVisible (true);

    // The bottom-right 18 x 18 square, where the resize corner sits.
    const juce::Rectangle<int> corner (e.getWidth() - 18, e.getHeight() - 18, 18, 18);
    EXPECT_EQ (e.getComponentAt (corner.getCentre()), &overlay);

    // Under the veil nothing is brighter than white would be.
    juce::Image white (juce::Image::ARGB, 1, 1, false);
    white.clear (white.getBounds(), juce::Colours::white);
    // White under the veil colour gives the brightest value a veiled pixel can have.
    juce::Graphics (white).fillAll (juce::Colour (0xe6191919));
    const auto limit = white.getPixelAt (0, 0);

    const auto snapshot = e.createComponentSnapshot (corner);

    for (int y = 0; y < snapshot.getHeight(); ++y)
        for (int x = 0; x < snapshot.getWidth(); ++x)
        {
            const auto pixel = snapshot.getPixelAt (x, y);
            // No channel of any pixel in the corner may exceed that limit.
            ASSERT_LE (juce::jmax (pixel.getRed(), pixel.getGreen(), pixel.getBlue()), limit.getRed()) << x << ", " << y;
        }
}
