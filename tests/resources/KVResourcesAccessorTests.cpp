/*
 * Tests the KVImages and KVFonts accessors against the raw catalogue data. Filmstrip accessors
 * must return a frame-sized image that shares pixel memory with the right rows of the cached
 * strip, and values outside 0 to 1 give an invalid image. On/off accessors must hand back the
 * cached picture for their state, and whole pictures and the font's typeface are shared rather
 * than rebuilt. Frame identity is judged by pixel addresses, so the tests rely on the strip helper
 * and the accessors going through the same image cache.
 */
#include "resources/KVResources.h"

#include <KV_Resources_Images.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // The strip as the accessors decode it (the image cache hands out the same pixels).
    juce::Image strip (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    // Address of the first pixel of an image, to tell which rows of a strip a frame shares.
    const juce::uint8* firstPixel (const juce::Image& image, int x = 0, int y = 0)
    {
        // A one-pixel BitmapData at (x, y) yields that pixel's address. A frame cut as a sub-image
        // reports an address inside the strip's memory, so equal addresses mean the frame is a
        // view of those rows. const_cast is needed because BitmapData takes a non-const Image.
        const juce::Image::BitmapData data (const_cast<juce::Image&> (image), x, y, 1, 1, juce::Image::BitmapData::readOnly);
        return data.data;
    }

    // One accessor call paired with the strip it should cut from: numFrames divides the strip
    // height, and expectedFrame is the frame that value should select.
    struct FramePick
    {
        const char* name;
        std::function<juce::Image (double)> accessor;
        const char* data;
        int size;
        int numFrames;
        double value;
        int expectedFrame;
    };

    // Differing bounds fail at once; otherwise every pixel is compared, and the first mismatch
    // ends the scan.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }
}

TEST (KVImages, FilmstripAccessorsPickTheRoundedFrame)
{
    using namespace KV_Resources_Images;

    // Frames follow value x (numFrames - 1), rounded: 0.5 x 127 = 63.5 gives 64, 0.25 x 127 =
    // 31.75 gives 32, 0.995 x 127 ≈ 126.4 gives 126, and 0.5 x 119 = 59.5 gives 60. rollerRight
    // cuts from the left reel's strip. The needle maps 0 to 1 onto 22 to 104 instead, so 0.5 gives
    // 22 + 0.5 x 82 = 63.
    const FramePick picks[] = {
        { "knobTime(0)", KVImages::knobTime, knob_time_png, knob_time_pngSize, 128, 0.0, 0 },
        { "knobTime(1)", KVImages::knobTime, knob_time_png, knob_time_pngSize, 128, 1.0, 127 },
        { "knobTime(0.5)", KVImages::knobTime, knob_time_png, knob_time_pngSize, 128, 0.5, 64 },
        { "knobXY(0.25)", KVImages::knobXY, knob_xy_png, knob_xy_pngSize, 128, 0.25, 32 },
        { "faderAge(0.5)", KVImages::faderAge, fader_age_png, fader_age_pngSize, 128, 0.5, 64 },
        { "counter(0.995)", KVImages::counter, counter_png, counter_pngSize, 128, 0.995, 126 },
        { "rollerLeft(1)", KVImages::rollerLeft, cassette_roller_left_png, cassette_roller_left_pngSize, 120, 1.0, 119 },
        { "rollerRight(0.5)", KVImages::rollerRight, cassette_roller_left_png, cassette_roller_left_pngSize, 120, 0.5, 60 },
        { "cassetteTape(1)", KVImages::cassetteTape, cassette_tape_png, cassette_tape_pngSize, 240, 1.0, 239 },
        { "cassetteTape(0.5)", KVImages::cassetteTape, cassette_tape_png, cassette_tape_pngSize, 240, 0.5, 120 },
        // The needle travels over frames 22 to 104 only.
        { "arrowVULeft(0)", KVImages::arrowVULeft, arrow_vu_left_png, arrow_vu_left_pngSize, 128, 0.0, 22 },
        { "arrowVULeft(0.5)", KVImages::arrowVULeft, arrow_vu_left_png, arrow_vu_left_pngSize, 128, 0.5, 63 },
        { "arrowVULeft(1)", KVImages::arrowVULeft, arrow_vu_left_png, arrow_vu_left_pngSize, 128, 1.0, 104 },
    };

    for (const auto& pick : picks)
    {
        SCOPED_TRACE (pick.name);
        const auto whole = strip (pick.data, pick.size);
        ASSERT_TRUE (whole.isValid());

        // Integer division, exact because each strip's height is a multiple of its frame count, as
        // the catalogue header test checks.
        const auto frameHeight = whole.getHeight() / pick.numFrames;
        const auto frame = pick.accessor (pick.value);

        EXPECT_EQ (frame.getWidth(), whole.getWidth());
        EXPECT_EQ (frame.getHeight(), frameHeight);
        // A matching first-pixel address means the frame starts at row expectedFrame * frameHeight
        // of the cached strip; frame 64 of the 90-high knob_time strip starts at row 5760.
        EXPECT_EQ (firstPixel (frame), firstPixel (whole, 0, pick.expectedFrame * frameHeight));
    }
}

TEST (KVImages, FrameSizesMatchTheStrips)
{
    EXPECT_EQ (KVImages::knobTime (0.5).getBounds(), juce::Rectangle<int> (0, 0, 90, 90));
    EXPECT_EQ (KVImages::knobDepth (0.5).getBounds(), juce::Rectangle<int> (0, 0, 120, 120));
    EXPECT_EQ (KVImages::knobXY (0.5).getBounds(), juce::Rectangle<int> (0, 0, 37, 37));
    EXPECT_EQ (KVImages::faderBias (0.0).getBounds(), juce::Rectangle<int> (0, 0, 80, 190));
    EXPECT_EQ (KVImages::counter (0.0).getBounds(), juce::Rectangle<int> (0, 0, 17, 27));
    EXPECT_EQ (KVImages::arrowVULeft (0.0).getBounds(), juce::Rectangle<int> (0, 0, 234, 108));
    EXPECT_EQ (KVImages::rollerLeft (0.0).getBounds(), juce::Rectangle<int> (0, 0, 78, 78));
    EXPECT_EQ (KVImages::cassetteTape (0.0).getBounds(), juce::Rectangle<int> (0, 0, 114, 56));
}

TEST (KVImages, ValuesOutsideTheStripGiveNothing)
{
    // Values above 1 or below 0 give an invalid image rather than a clamped end frame.
    EXPECT_FALSE (KVImages::knobTime (1.5).isValid());
    EXPECT_FALSE (KVImages::knobTime (-0.5).isValid());
}

TEST (KVImages, BothReelsShowTheSamePictureForTheSameValue)
{
    // The right reel uses the left reel's strip, so equal values must give identical pixels.
    for (auto v : { 0.0, 0.3, 0.77, 1.0 })
        EXPECT_TRUE (samePixels (KVImages::rollerLeft (v), KVImages::rollerRight (v))) << v;
}

TEST (KVImages, OnOffAccessorsPickTheirPictures)
{
    using namespace KV_Resources_Images;

    // The two noise toggles differ in width, 60 against 64, so the bounds alone show which picture
    // was chosen.
    EXPECT_EQ (KVImages::toggleNoise (true).getBounds(), juce::Rectangle<int> (0, 0, 60, 64));
    EXPECT_EQ (KVImages::toggleNoise (false).getBounds(), juce::Rectangle<int> (0, 0, 64, 64));

    const struct
    {
        const char* name;
        juce::Image image;
        const char* data;
        int size;
    } cases[] = {
        { "cassetteMonoStereo(true)", KVImages::cassetteMonoStereo (true), cassette_stereo_png, cassette_stereo_pngSize },
        { "cassetteMonoStereo(false)", KVImages::cassetteMonoStereo (false), cassette_mono_png, cassette_mono_pngSize },
        { "faderPower(true)", KVImages::faderPower (true), fader_power_on_png, fader_power_on_pngSize },
        { "faderPower(false)", KVImages::faderPower (false), fader_power_off_png, fader_power_off_pngSize },
        { "buttonCounter(true)", KVImages::buttonCounter (true), button_counter_on_png, button_counter_on_pngSize },
        { "arrowLeft(false)", KVImages::arrowLeft (false), arrow_left_off_png, arrow_left_off_pngSize },
        { "arrowRight(true)", KVImages::arrowRight (true), arrow_right_on_png, arrow_right_on_pngSize },
    };

    // Equal pixel-data pointers show that each accessor returns the cached image for its state,
    // not a fresh decode.
    for (const auto& c : cases)
        EXPECT_EQ (c.image.getPixelData(), strip (c.data, c.size).getPixelData()) << c.name;
}

TEST (KVImages, WholePicturesAreDecodedOnce)
{
    EXPECT_EQ (KVImages::texturePresetName().getBounds(), juce::Rectangle<int> (0, 0, 1001, 715));

    ASSERT_NE (KVImages::background(), nullptr);
    ASSERT_NE (KVImages::sticker(), nullptr);
    // Repeated calls return the same drawable pointer, so the background is built once and shared.
    EXPECT_EQ (KVImages::background(), KVImages::background());
    EXPECT_NE (KVImages::background(), KVImages::sticker());
    EXPECT_EQ (KVImages::background()->getDrawableBounds(), juce::Rectangle<float> (0.0f, 0.0f, 1800.0f, 880.0f));
}

TEST (KVFonts, CopiesTakeTheirOwnHeight)
{
    const auto large = KVFonts::montserratSemiBold (20.0f);
    const auto small = KVFonts::montserratSemiBold (12.0f);

    EXPECT_FLOAT_EQ (large.getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (small.getHeight(), 12.0f);
    // Both fonts share one typeface object, so each call gives a font with its own height over a
    // single loaded typeface.
    EXPECT_EQ (large.getTypefacePtr(), small.getTypefacePtr());
    EXPECT_TRUE (large.getTypefaceName().startsWith ("Montserrat"));
}
