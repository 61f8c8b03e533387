/*
 * Checks the deck's picture-driven controls (KVButton, KVToggle, KVKnob, KVSlider and KVLed). Each
 * test gives a control a RecordingPicture function, renders the control to an image, and then
 * inspects two things: the argument the control last asked for and the alpha of chosen pixels. The
 * tests expect each control to pass its state or value to the function when it paints and to draw
 * the returned picture fitted into its bounds. The KVLed tests also build a KVProcessor, because
 * the light follows the POWER parameter through a change posted to the message thread, so they
 * pump messages before checking.
 */
#include "EditorTestAccess.h"

#include "tests/support/Harness.h"

namespace
{
    // An image function that remembers its last argument and hands out a plain picture.
    template <typename Arg>
    struct RecordingPicture
    {
        // The image starts fully transparent and is then filled with opaque white, so a pixel the
        // control covers completely reads alpha 255 and one it leaves untouched reads 0.
        RecordingPicture (int w, int h) : picture (juce::Image::ARGB, w, h, true)
        {
            picture.clear (picture.getBounds(), juce::Colours::white);
        }

        // The returned function captures this, so it must not outlive the RecordingPicture; each
        // call appends its argument, and tests read calls.back() for the argument of the latest
        // paint.
        std::function<juce::Image (Arg)> function()
        {
            return [this] (Arg a) {
                calls.push_back (a);
                return picture;
            };
        }

        juce::Image picture;
        std::vector<Arg> calls;
    };

    // Renders the whole component through its own paint path, which is what makes the control call
    // its picture function.
    juce::Image render (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds());
    }

    int alphaAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getAlpha();
    }

    // True when every pixel is fully transparent, and also for an image with no pixels.
    bool isEmpty (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (alphaAt (image, x, y) != 0)
                    return false;

        return true;
    }
}

TEST (KVButton, ArrowButtonFitsItsPictureIntoTheInsetArea)
{
    RecordingPicture<bool> arrow (13, 15);
    KVButton<22> button (arrow.function());
    button.setSize (20, 22);

    const auto image = render (button);
    ASSERT_FALSE (arrow.calls.empty());
    // A button in its normal state asks for the released picture.
    EXPECT_FALSE (arrow.calls.back());

    // Inset 4.84 on every side; the 13 x 15 picture scaled by 10.32 / 13 spans
    // x 4.84 to 15.16 and y 5.05 to 16.95.
    for (int y = 6; y <= 15; ++y)
        for (int x = 5; x <= 14; ++x)
            EXPECT_EQ (alphaAt (image, x, y), 255) << x << ", " << y;

    // Columns 3 and 16 and rows 4 and 17 lie just outside that span, so nothing may be drawn on
    // them; 4.84 is 22 % of the 22-pixel height, and 20 - 2 x 4.84 = 10.32 gives the width the
    // picture is scaled to.
    for (int y = 0; y < 22; ++y)
    {
        EXPECT_EQ (alphaAt (image, 3, y), 0);
        EXPECT_EQ (alphaAt (image, 16, y), 0);
    }

    for (int x = 0; x < 20; ++x)
    {
        EXPECT_EQ (alphaAt (image, x, 4), 0);
        EXPECT_EQ (alphaAt (image, x, 17), 0);
    }
}

TEST (KVButton, ShowsThePressedPictureOnlyWhileHeldDown)
{
    RecordingPicture<bool> arrow (13, 15);
    KVButton<22> button (arrow.function());
    button.setSize (20, 22);

    // Hovering alone is not pressed, so the released picture is still asked for; only buttonDown
    // switches to the pressed one.
    button.setState (juce::Button::buttonOver);
    render (button);
    EXPECT_FALSE (arrow.calls.back());

    button.setState (juce::Button::buttonDown);
    render (button);
    EXPECT_TRUE (arrow.calls.back());
}

TEST (KVButton, NarrowArrowButtonShowsNothing)
{
    RecordingPicture<bool> arrow (13, 15);
    KVButton<22> button (arrow.function());
    button.setSize (9, 22); // narrower than 44 % of its height

    // Twice the 4.84 inset is 9.68, more than the 9-pixel width, so no area is left to draw into.
    EXPECT_TRUE (isEmpty (render (button)));
}

TEST (KVButton, CounterButtonUsesItsWholeArea)
{
    RecordingPicture<bool> picture (36, 56);
    KVButton<0> button (picture.function());
    button.setSize (30, 41);

    // Scaled by 41 / 56 to 26.4 wide, centred: x 1.82 to 28.18, all rows.
    const auto image = render (button);

    // Columns 0 and 29 fall outside the 1.82 to 28.18 span and columns 2 and 27 inside it; at the
    // 41 / 56 scale the picture's 56 rows fill all 41.
    for (int y = 0; y < 41; ++y)
    {
        EXPECT_EQ (alphaAt (image, 0, y), 0);
        EXPECT_EQ (alphaAt (image, 2, y), 255);
        EXPECT_EQ (alphaAt (image, 27, y), 255);
        EXPECT_EQ (alphaAt (image, 29, y), 0);
    }
}

TEST (KVToggle, DrawsThePictureOfItsState)
{
    RecordingPicture<bool> picture (27, 54);
    KVToggle toggle (picture.function());
    toggle.setSize (15, 33);

    render (toggle);
    // The toggle starts off, so the first paint asks for the off picture; the second paint comes
    // after the state is set without notification and hovered, and asks for the on picture.
    EXPECT_FALSE (picture.calls.back());

    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.setState (juce::Button::buttonOver);
    render (toggle);
    EXPECT_TRUE (picture.calls.back());
}

TEST (KVKnob, DrawsTheFrameOfItsProportionalPosition)
{
    RecordingPicture<double> strip (90, 90);
    KVKnob knob (strip.function());
    knob.setSize (51, 53);
    knob.setRange (0.0, 1.0, 0.01);

    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

    // The function receives the value's proportion of the range; with a range of 0 to 1 that
    // equals the value itself.
    for (auto value : { 0.0, 0.25, 1.0 })
    {
        knob.setValue (value);
        render (knob);
        EXPECT_NEAR (strip.calls.back(), value, 1.0e-6);
    }

    // The picture is fitted and centred: 51 x 53 holds a 51 x 51 square one pixel down.
    const auto image = render (knob);
    // Rows 1 to 51 hold the square and rows 0 and 52 stay empty: (53 - 51) / 2 leaves one pixel of
    // margin above and below.
    EXPECT_EQ (alphaAt (image, 25, 0), 0);
    EXPECT_EQ (alphaAt (image, 25, 1), 255);
    EXPECT_EQ (alphaAt (image, 25, 51), 255);
    EXPECT_EQ (alphaAt (image, 25, 52), 0);
}

TEST (KVSlider, DragBandLiesBetween15And70PerCentOfTheHeight)
{
    RecordingPicture<double> strip (80, 190);
    KVSlider fader (strip.function());
    fader.setRange (0.0, 1.0, 0.01);

    EXPECT_EQ (fader.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (fader.getTextBoxPosition(), juce::Slider::NoTextBox);

    // At height 100, 15 % is 15 and 70 % is 70, a band 55 high; at height 102, 15.3 and 71.4 round
    // to 15 and 71, a band 56 high.
    fader.setSize (40, 100);
    EXPECT_EQ (fader.getSliderLayout (fader).sliderBounds, juce::Rectangle<int> (0, 15, 40, 55));

    fader.setSize (40, 102);
    const auto layout = fader.getSliderLayout (fader);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 15, 40, 56));
    EXPECT_TRUE (layout.textBoxBounds.isEmpty());

    // Where the pointer sets 1, 0.5 and 0.
    EXPECT_FLOAT_EQ (fader.getPositionOfValue (1.0), 15.0f);
    // The band runs from 15 to 71, so 1 maps to its top, 0 to its bottom and 0.5 to their middle,
    // 43.
    EXPECT_FLOAT_EQ (fader.getPositionOfValue (0.5), 43.0f);
    EXPECT_FLOAT_EQ (fader.getPositionOfValue (0.0), 71.0f);
}

TEST (KVSlider, PictureOfTheValueCoversTheWholeFader)
{
    RecordingPicture<double> strip (80, 190);
    KVSlider fader (strip.function());
    fader.setRange (0.0, 1.0, 0.01);
    fader.setSize (40, 102);
    fader.setValue (0.3);

    const auto image = render (fader);
    EXPECT_NEAR (strip.calls.back(), 0.3, 1.0e-9); // the value, not the thumb's pixel position

    // The four corners and the centre are sampled to show the picture is stretched over the whole
    // 40 x 102 fader, not only over the drag band.
    for (auto [x, y] : { std::pair<int, int> { 0, 0 }, { 39, 0 }, { 0, 101 }, { 39, 101 }, { 20, 50 } })
        EXPECT_GE (alphaAt (image, x, y), 250) << x << ", " << y; // edges are resampled
}

namespace
{
    // The led is a local of each test body, so it is destroyed before these members and its
    // function and parameter state never outlive them.
    class KVLedTest : public ::testing::Test
    {
    protected:
        KVProcessor processor;
        RecordingPicture<bool> picture { 60, 64 };
    };
}

TEST_F (KVLedTest, LightsOnlyWhileToggledOnAndPowered)
{
    // Power is switched off before the light is built, so the light starts disabled and dark even
    // though it is toggled on.
    kvtest::setParameter (processor, KVParameterId::POWER, 0.0f);
    KVLed led (picture.function(), processor.parameterState);
    led.setSize (38, 39);
    led.setToggleState (true, juce::dontSendNotification);

    EXPECT_FALSE (led.isEnabled());
    render (led);
    EXPECT_FALSE (picture.calls.back());

    kvtest::setParameter (processor, KVParameterId::POWER, 1.0f);
    EXPECT_FALSE (led.isEnabled()); // only once the posted change has run
    // Pumping runs the posted change that enables the light.
    kvtest::pumpMessages (20);
    EXPECT_TRUE (led.isEnabled());
    render (led);
    EXPECT_TRUE (picture.calls.back());

    // With power on, switching the toggle off is enough to darken the light again.
    led.setToggleState (false, juce::dontSendNotification);
    render (led);
    EXPECT_FALSE (picture.calls.back());
}

TEST_F (KVLedTest, PowerAtExactlyOneHalfCountsAsOff)
{
    KVLed led (picture.function(), processor.parameterState);
    ASSERT_TRUE (led.isEnabled());

    // Calls the listener directly with 0.5; once the posted change runs, the light is disabled and
    // its toggle state cleared.
    led.parameterChanged (KVParameterId::POWER, 0.5f);
    kvtest::pumpMessages (20);
    EXPECT_FALSE (led.isEnabled());
    EXPECT_FALSE (led.getToggleState());
}

TEST_F (KVLedTest, PowerChangePostedAsTheLightGoesFindsNothing)
{
    {
        KVLed led (picture.function(), processor.parameterState);
        // The light is destroyed at the end of this block while its posted power change is still
        // pending, and the pump below must then run without reaching it.
        led.parameterChanged (KVParameterId::POWER, 0.0f);
    }

    kvtest::pumpMessages (20);
    SUCCEED();
}
