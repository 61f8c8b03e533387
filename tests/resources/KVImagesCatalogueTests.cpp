/*
 * Checks the two embedded picture catalogues against what the deck draws. For each entry it checks
 * the file name, list position, PNG header size, bit depth and colour type. It also checks that
 * every picture decodes, that filmstrips change across their frames, and that the 128 cassette
 * ageing frames are numbered, sized, open where the reels and tape sit, and age in small steps.
 * The deckPictures table drives the main catalogue tests, and its rows are paired with catalogue
 * indices, so it must stay in catalogue order. readHeader parses IHDR straight from the embedded
 * bytes, while decodeEntry and decodeCassetteFrame hand the bytes to JUCE's image loader for pixel
 * checks.
 */
#include <KV_Resources_Cassette_Images.h>
#include <KV_Resources_Images.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
    // One expected catalogue entry. A filmstrip stacks its frames vertically, so the stored file
    // is width by frameHeight * frames, and a still picture has frames = 1.
    struct Picture
    {
        const char* file;
        int width;
        // Height of one frame, not of the whole file; the header test multiplies it by frames.
        int frameHeight;
        int frames;
    };

    // In the catalogue's list order (byte order of the file names).
    const Picture deckPictures[] = {
        { "arrow_left_off.png", 13, 15, 1 },
        { "arrow_left_on.png", 13, 15, 1 },
        { "arrow_right_off.png", 13, 15, 1 },
        { "arrow_right_on.png", 13, 15, 1 },
        { "arrow_vu_left.png", 234, 108, 128 },
        { "background.png", 1800, 880, 1 },
        { "button_counter_off.png", 36, 56, 1 },
        { "button_counter_on.png", 36, 56, 1 },
        { "cassette_mono.png", 27, 54, 1 },
        { "cassette_roller_left.png", 78, 78, 120 },
        { "cassette_stereo.png", 27, 54, 1 },
        { "cassette_tape.png", 114, 56, 240 },
        { "counter.png", 17, 27, 128 },
        { "fader_age.png", 80, 190, 128 },
        { "fader_bias.png", 80, 190, 128 },
        { "fader_dirt.png", 80, 190, 128 },
        { "fader_freq_resp.png", 80, 190, 128 },
        { "fader_power_off.png", 52, 88, 1 },
        { "fader_power_on.png", 52, 88, 1 },
        { "knob_bad_cable.png", 90, 90, 128 },
        { "knob_depth.png", 120, 120, 128 },
        { "knob_feedback.png", 90, 90, 128 },
        { "knob_input.png", 90, 90, 128 },
        { "knob_jitter.png", 120, 120, 128 },
        { "knob_noise.png", 90, 90, 128 },
        { "knob_output.png", 90, 90, 128 },
        { "knob_rate.png", 120, 120, 128 },
        { "knob_time.png", 90, 90, 128 },
        { "knob_xy.png", 37, 37, 128 },
        { "sticker.png", 1800, 880, 1 },
        { "texture_preset_name.png", 1001, 715, 1 },
        { "toggle_noise_off.png", 64, 64, 1 },
        { "toggle_noise_on.png", 60, 64, 1 },
    };

    // Fields read from the IHDR chunk. valid stays false unless the signature, the chunk type and
    // a chunk length of 13 all match, and the tests read the other fields only after checking
    // valid.
    struct PngHeader
    {
        bool valid = false;
        uint32_t width = 0, height = 0;
        int bitDepth = 0, colourType = 0;
    };

    // Reads four bytes as an unsigned value, most significant first, as PNG stores its integers;
    // bytes 00 00 00 0D give 13.
    uint32_t bigEndian32 (const unsigned char* p)
    {
        return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
    }

    // The first chunk of a PNG file is always IHDR.
    PngHeader readHeader (const char* data, int size)
    {
        // The fixed eight-byte signature that opens every PNG file.
        static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        PngHeader header;

        // 33 bytes cover the signature (8), the IHDR length and type (8), its 13 data bytes and
        // its 4-byte CRC. Null data, shorter data, or data without IHDR at offset 12 returns the
        // default invalid header.
        if (data == nullptr || size < 33 || std::memcmp (data, signature, 8) != 0 || std::memcmp (data + 12, "IHDR", 4) != 0)
            return header;

        const auto* p = reinterpret_cast<const unsigned char*> (data);
        // IHDR data is always 13 bytes long, so any other length marks the header invalid,
        // although the fields below are still read.
        header.valid = bigEndian32 (p + 8) == 13;
        // File offsets: width at 16, height at 20, then one byte each for bit depth at 24 and
        // colour type at 25.
        header.width = bigEndian32 (p + 16);
        header.height = bigEndian32 (p + 20);
        header.bitDepth = p[24];
        header.colourType = p[25];
        return header;
    }

    // Decodes a main catalogue entry through its resource name; index must lie below
    // namedResourceListSize.
    juce::Image decodeEntry (int index)
    {
        int size = 0;
        const char* data = KV_Resources_Images::getNamedResource (KV_Resources_Images::namedResourceList[index], size);
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    // Linear search of the original file names, returning -1 when none matches; callers here pass
    // only names from deckPictures, which the first test matches against the catalogue.
    int indexOf (const char* file)
    {
        for (int i = 0; i < KV_Resources_Images::namedResourceListSize; ++i)
            if (std::strcmp (KV_Resources_Images::originalFilenames[i], file) == 0)
                return i;

        return -1;
    }

    // Same as decodeEntry but for the cassette ageing catalogue, whose index i holds frame number
    // i + 1.
    juce::Image decodeCassetteFrame (int index)
    {
        int size = 0;
        const char* data = KV_Resources_Cassette_Images::getNamedResource (KV_Resources_Cassette_Images::namedResourceList[index], size);
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    // Mean absolute difference of all channels, 0 to 255.
    double meanDifference (const juce::Image& a, const juce::Image& b)
    {
        // Samples every second pixel in each direction, so a 596 x 366 frame is compared at 298 x
        // 183 points; b must be at least as large as a.
        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
        double total = 0.0;

        for (int y = 0; y < a.getHeight(); y += 2)
            for (int x = 0; x < a.getWidth(); x += 2)
            {
                const auto ca = pa.getPixelColour (x, y);
                const auto cb = pb.getPixelColour (x, y);
                total += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen())
                         + std::abs (ca.getBlue() - cb.getBlue()) + std::abs (ca.getAlpha() - cb.getAlpha());
            }

        // Divides by four channels times the number of sampled points, rounding each side up to
        // match the loop; a width of 5 is sampled at x = 0, 2 and 4, and (5 + 1) / 2 = 3.
        return total / (4.0 * ((a.getWidth() + 1) / 2) * ((a.getHeight() + 1) / 2));
    }

    // Compares frames a and b of a vertical strip pixel by pixel, frame k starting at row k *
    // frameHeight, and stops at the first difference.
    bool framesDiffer (const juce::Image& strip, int frameHeight, int a, int b)
    {
        const juce::Image::BitmapData pixels (strip, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < strip.getWidth(); ++x)
                if (pixels.getPixelColour (x, a * frameHeight + y) != pixels.getPixelColour (x, b * frameHeight + y))
                    return true;

        return false;
    }
}

// The count check comes first so the loop can index the table and the catalogue by the same i. The
// header height is the whole strip, for example 108 x 128 = 13824 rows for arrow_vu_left.png.
TEST (KVImagesCatalogue, DeckPicturesHaveTheirNamesSizesColourTypesAndFrames)
{
    constexpr int count = int (sizeof (deckPictures) / sizeof (deckPictures[0]));
    ASSERT_EQ (KV_Resources_Images::namedResourceListSize, count);

    for (int i = 0; i < count; ++i)
    {
        const auto& picture = deckPictures[i];
        SCOPED_TRACE (picture.file);
        EXPECT_STREQ (KV_Resources_Images::originalFilenames[i], picture.file);

        int size = 0;
        const char* data = KV_Resources_Images::getNamedResource (KV_Resources_Images::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);

        const auto header = readHeader (data, size);
        ASSERT_TRUE (header.valid);
        EXPECT_EQ (header.width, uint32_t (picture.width));
        EXPECT_EQ (header.height, uint32_t (picture.frameHeight * picture.frames));
        EXPECT_EQ (header.bitDepth, 8);
        // In PNG, colour type 2 is RGB without alpha and 6 is RGB with alpha; only background.png
        // is expected without alpha.
        EXPECT_EQ (header.colourType, std::string (picture.file) == "background.png" ? 2 : 6);
    }
}

// Spot checks that resource names are the file names with the dot turned into an underscore, at
// the first, a middle and the last of the 33 entries.
TEST (KVImagesCatalogue, ResourceNamesFollowTheFileNames)
{
    EXPECT_STREQ (KV_Resources_Images::namedResourceList[0], "arrow_left_off_png");
    EXPECT_STREQ (KV_Resources_Images::namedResourceList[19], "knob_bad_cable_png");
    EXPECT_STREQ (KV_Resources_Images::namedResourceList[32], "toggle_noise_on_png");
}

TEST (KVImagesCatalogue, EveryPictureDecodes)
{
    for (int i = 0; i < KV_Resources_Images::namedResourceListSize; ++i)
    {
        SCOPED_TRACE (KV_Resources_Images::originalFilenames[i]);
        const auto image = decodeEntry (i);
        ASSERT_TRUE (image.isValid());
        // The decoded alpha channel must agree with the colour types the header test reads.
        EXPECT_EQ (image.hasAlphaChannel(), std::string (KV_Resources_Images::originalFilenames[i]) != "background.png");
    }
}

// A strip whose first and last frames are the same would leave its control frozen.
TEST (KVImagesCatalogue, FilmstripsMoveFromFirstToLastFrame)
{
    for (const auto& picture : deckPictures)
    {
        if (picture.frames == 1)
            continue;

        SCOPED_TRACE (picture.file);
        const auto strip = decodeEntry (indexOf (picture.file));
        ASSERT_TRUE (strip.isValid());
        // Comparing frame 0 with the middle frame catches a strip that repeats one picture
        // throughout, including the two strips whose last frame returns to the first.
        EXPECT_TRUE (framesDiffer (strip, picture.frameHeight, 0, picture.frames / 2));

        // The reel and the counter wheel end a full turn where they started.
        const std::string file (picture.file);

        if (file != "cassette_roller_left.png" && file != "counter.png")
        {
            EXPECT_TRUE (framesDiffer (strip, picture.frameHeight, 0, picture.frames - 1));
        }
    }
}

TEST (KVImagesCatalogue, CassetteAgeingFramesAreNumberedInOrder)
{
    ASSERT_EQ (KV_Resources_Cassette_Images::namedResourceListSize, 128);

    for (int i = 0; i < 128; ++i)
    {
        // Numbers are zero-padded to three digits, so byte order matches numeric order: index 0 is
        // cassetteAge001.png and index 127 is cassetteAge128.png.
        const auto number = juce::String (i + 1).paddedLeft ('0', 3);
        const auto file = "cassetteAge" + number + ".png";
        SCOPED_TRACE (file.toStdString());
        EXPECT_STREQ (KV_Resources_Cassette_Images::originalFilenames[i], file.toRawUTF8());
        EXPECT_STREQ (KV_Resources_Cassette_Images::namedResourceList[i], ("cassetteAge" + number + "_png").toRawUTF8());

        int size = 0;
        const char* data = KV_Resources_Cassette_Images::getNamedResource (KV_Resources_Cassette_Images::namedResourceList[i], size);
        const auto header = readHeader (data, size);
        ASSERT_TRUE (header.valid);
        EXPECT_EQ (header.width, 596u);
        EXPECT_EQ (header.height, 366u);
        EXPECT_EQ (header.bitDepth, 8);
        EXPECT_EQ (header.colourType, 6);
    }
}

// The reels and the tape pack are drawn over the ageing frame, at fractions
// of the cassette view; the frame must leave those places open. The view is
// 339 x 216 at the default window size and fits the 596 x 366 picture.
TEST (KVImagesCatalogue, CassetteFramesLeaveTheReelsAndTapeOpen)
{
    const double viewW = 339.0, viewH = 216.0;
    // Fits the picture in the view keeping its aspect ratio. 339 / 596 ≈ 0.569 and 216 / 366 ≈
    // 0.590, so the width sets the scale, and the picture, about 208 high, is centred vertically
    // about 4 pixels down.
    const double scale = juce::jmin (viewW / 596.0, viewH / 366.0);
    const double offsetY = (viewH - 366.0 * scale) / 2.0;

    struct Area
    {
        double x, y, w, h;
    };
    // Each area is x, y, width and height as fractions of the view size.
    const Area areas[] = { { 0.2299, 0.3415, 0.1275, 0.2104 },
                           { 0.6359, 0.3415, 0.1275, 0.2104 },
                           { 0.4027, 0.3743, 0.1879, 0.1503 } };

    // Only the first, middle and last ageing frames are sampled.
    for (int index : { 0, 63, 127 })
    {
        SCOPED_TRACE (index);
        const auto frame = decodeCassetteFrame (index);
        ASSERT_TRUE (frame.isValid());

        for (const auto& area : areas)
        {
            // Maps each area's centre from view coordinates back to picture pixels: remove the
            // vertical offset, then divide by the scale. The first area's centre x is (0.2299 +
            // 0.06375) x 339 ≈ 99.5 view pixels, about 175 picture pixels; x needs no offset
            // because the width fills the view.
            const int x = juce::roundToInt ((area.x + area.w / 2.0) * viewW / scale);
            const int y = juce::roundToInt (((area.y + area.h / 2.0) * viewH - offsetY) / scale);
            EXPECT_EQ (frame.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
        }

        // ...while the shell itself is opaque beside them.
        EXPECT_EQ (frame.getPixelAt (298, 40).getAlpha(), 255);
    }
}

// Moving "Age" one step never jumps: no step between neighbouring frames is
// large next to the whole change from the first frame to the last.
TEST (KVImagesCatalogue, CassetteAgeingChangesSmoothly)
{
    auto previous = decodeCassetteFrame (0);
    const auto last = decodeCassetteFrame (127);
    const double whole = meanDifference (previous, last);
    // The whole first-to-last change must exceed 10 on the 0 to 255 scale before the per-step
    // bound below is checked against it.
    EXPECT_GT (whole, 10.0);

    // Compares frames 0, 8, ..., 120 each with the one before, so every step spans eight ageing
    // steps; frame 127 enters only through the whole-range difference.
    for (int i = 8; i < 128; i += 8)
    {
        SCOPED_TRACE (i);
        auto frame = decodeCassetteFrame (i);
        // Each eight-frame step must stay under a fifth of the first-to-last difference.
        EXPECT_LT (meanDifference (previous, frame), whole * 0.2);
        previous = frame;
    }
}
