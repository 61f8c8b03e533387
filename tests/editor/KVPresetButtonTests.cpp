/*
 * Tests KVPresetButton: the hash of its label text and the crop of the worn texture that the hash
 * picks, the way the texture wears the text away, and pixel-exact output at scale 1. It also
 * checks rendering at the display scale, when the cached worn image is rebuilt, and the popup-menu
 * look the button supplies. Rendering goes through component snapshots, and local helpers reduce
 * an image to a hash, an edge energy or a total alpha.
 */
#include "editor/KVPresetButton.h"
#include "resources/KVResources.h"

#include <gtest/gtest.h>

// The inputs have lengths of 0, 2, 3, 7, 13, 23, 41 and 141 bytes. The second one is the two-byte
// UTF-8 case.
TEST (KVPresetButton, LabelHashCoversEveryLengthClass)
{
    const auto longText = juce::String::repeatedString ("A", 65)
                          + juce::String::repeatedString ("BCDEFGHIJKLMNOPQRSTUVWXYZ", 3) + "!";

    const struct
    {
        juce::String text;
        juce::uint64 hash;
    } cases[] = {
        { "", 0x9ae16a3b2f90404fULL },
        { "abc", 0x3a912f483a4ece31ULL },
        { "DEFAULT", 0x470aae903c4ba0eaULL },
        { juce::CharPointer_UTF8 ("\xc3\xa9"), 0x963c88931be5e9f4ULL }, // two UTF-8 bytes
        { "808 BASS DIRT", 0x9ce227489c67af60ULL },
        { "FX INTENSE JITTER GLIDE", 0x36f8768dd39c9870ULL },
        { "MASTER SUBTILE CASSETTE EQ AND MORE WORDS", 0x61b61f23ab5078e6ULL },
        { longText, 0xe431a43f14038503ULL },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KVPresetButton::labelHash (c.text), c.hash) << c.text;
}

TEST (KVPresetButton, NamePicksItsCropOfTheTexture)
{
    // The origin depends on the name and on the 203 x 22 size; a crop of that size is later taken
    // from the texture at this origin.
    EXPECT_EQ (KVPresetButton::textureCropOrigin ("DEFAULT", 203, 22), juce::Point<int> (412, 622));
    EXPECT_NE (KVPresetButton::textureCropOrigin ("LOFI KEYS", 203, 22), juce::Point<int> (412, 622));
}

// Expected alpha is the plain text's alpha × (1 − texture alpha). For example, a full text pixel
// under a texture alpha of 0.25 gives roundToInt(0.75 × 255) = 191.
TEST (KVPresetButton, TextIsWornWhereTheTextureIsOpaque)
{
    KVCurrentPreset preset;
    KVPresetButton label (preset);
    label.setButtonText ("DEFAULT");
    label.setSize (203, 22);

    const auto image = label.createComponentSnapshot (label.getLocalBounds());
    // The crop taken here matches the origin checked for "DEFAULT" at 203 x 22 in
    // NamePicksItsCropOfTheTexture.
    const auto crop = KVImages::texturePresetName().getClippedImage ({ 412, 622, 203, 22 });

    // Unworn text, drawn the same way, bounds what may show.
    juce::Image plain (juce::Image::ARGB, 203, 22, true);
    {
        juce::Graphics g (plain);
        g.setColour (juce::Colour (0xffafafaf));
        // The font height is 0.6 of the label height, 13.2 here, to match how the button draws.
        g.setFont (KVFonts::montserratSemiBold (22.0f * 0.6f));
        g.drawFittedText ("DEFAULT", 0, 0, 203, 22, juce::Justification::centred, 1, 1.0f);
    }

    int textPixels = 0;

    for (int y = 0; y < 22; ++y)
    {
        for (int x = 0; x < 203; ++x)
        {
            const auto a = (float) plain.getPixelAt (x, y).getAlpha() / 255.0f;
            const auto b = (float) crop.getPixelAt (x, y).getAlpha() / 255.0f;
            const auto expected = juce::roundToInt ((1.0f - b) * a * 255.0f);
            const auto shown = image.getPixelAt (x, y).getAlpha();

            EXPECT_NEAR (shown, expected, 2) << x << ", " << y;
            textPixels += shown > 0 ? 1 : 0;

            if (shown > 128) // faint pixels lose colour precision
            {
                EXPECT_NEAR (image.getPixelAt (x, y).getRed(), 0xaf, 3);
            }
        }
    }

    // This fails on an empty image, which would otherwise satisfy every per-pixel bound.
    EXPECT_GT (textPixels, 0);
}

namespace
{
    juce::Image renderLabel (KVPresetButton& label, float scale)
    {
        // The snapshot clears its image first and is scaled, so at scale 2 a 203 x 22 label yields
        // a 406 x 44 image.
        return label.createComponentSnapshot (label.getLocalBounds(), true, scale);
    }

    // FNV-1a over the premultiplied pixels.
    juce::uint64 pixelHash (const juce::Image& image)
    {
        juce::uint64 hash = 0xcbf29ce484222325ULL;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < data.height; ++y)
        {
            for (int x = 0; x < data.width; ++x)
            {
                // Each pixel is read as its native ARGB word through the bitmap data, so the hash
                // covers the stored premultiplied values.
                const auto argb = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getNativeARGB();

                // The four bytes of each pixel are mixed in lowest first.
                for (int shift = 0; shift < 32; shift += 8)
                {
                    hash ^= (argb >> shift) & 0xff;
                    hash *= 0x100000001b3ULL;
                }
            }
        }

        return hash;
    }

    // Squared alpha steps between neighbouring pixels: the sharper the edges, the more.
    double edgeEnergy (const juce::Image& image)
    {
        double energy = 0.0;

        // The last row and column are left out because they have no right or lower neighbour. A
        // single step from 0 to 255 adds 65025.
        for (int y = 0; y + 1 < image.getHeight(); ++y)
        {
            for (int x = 0; x + 1 < image.getWidth(); ++x)
            {
                const auto a = (double) image.getPixelAt (x, y).getAlpha();
                energy += juce::square (a - image.getPixelAt (x + 1, y).getAlpha())
                          + juce::square (a - image.getPixelAt (x, y + 1).getAlpha());
            }
        }

        return energy;
    }

    // The total alpha measures how much ink is drawn regardless of edge sharpness, so the scale-1
    // and scale-2 drawings can be compared.
    double alphaSum (const juce::Image& image)
    {
        double sum = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getAlpha();

        return sum;
    }
}

// These hashes pin the exact scale-1 pixels. Any change to how the label draws at scale 1 changes
// them.
TEST (KVPresetButton, LabelAtScaleOneKeepsItsPixels)
{
    // Hashes of the labels as drawn before the label learnt display scales.
    const struct
    {
        const char* text;
        int width, height;
        juce::uint64 hash;
    } cases[] = {
        { "DEFAULT", 203, 22, 0x2635f00796238066ULL },
        { "DEFAULT", 162, 18, 0xfff2117b32ff2de3ULL },
        { "808 BASS DIRT", 244, 26, 0x01460f63c758e9d8ULL },
        { "MASTER SUBTILE CASSETTE EQ AND MORE WORDS", 203, 22, 0xc92489f36e795826ULL }, // shortened
        { "LOFI KEYS", 183, 20, 0xadcb5feb99719ccdULL },
        { "", 203, 22, 0xfd05734a04cb2cc5ULL },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        KVCurrentPreset preset;
        KVPresetButton label (preset);
        label.setButtonText (c.text);
        label.setSize (c.width, c.height);

        EXPECT_EQ (pixelHash (renderLabel (label, 1.0f)), c.hash);
    }
}

TEST (KVPresetButton, LabelIsDrawnAtTheDisplayScale)
{
    KVCurrentPreset preset;
    KVPresetButton label (preset);
    label.setButtonText ("808 BASS DIRT");
    label.setSize (203, 22);

    // At scale 2 the snapshot is twice the component's size in each direction.
    const auto sharp = renderLabel (label, 2.0f);
    ASSERT_EQ (sharp.getBounds(), juce::Rectangle<int> (0, 0, 406, 44));

    // The label drawn at scale 1 and stretched by the display, as it used to be.
    juce::Image stretched (juce::Image::ARGB, 406, 44, true);
    {
        juce::Graphics g (stretched);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        // The scale-1 image is drawn under a ×2 transform, filling the same 406 x 44 area as the
        // sharp render.
        g.drawImage (renderLabel (label, 1.0f), { 0.0f, 0.0f, 203.0f, 22.0f }, juce::RectanglePlacement::centred);
    }

    // The same worn text, with much crisper edges.
    EXPECT_NEAR (alphaSum (sharp) / alphaSum (stretched), 1.0, 0.1);
    EXPECT_GT (edgeEnergy (sharp), 2.0 * edgeEnergy (stretched));
}

TEST (KVPresetButton, LabelIsBuiltOnlyWhenTextSizeOrScaleChange)
{
    KVCurrentPreset preset;
    KVPresetButton label (preset);
    label.setButtonText ("DEFAULT");
    label.setSize (203, 22);

    // Each build makes a new image; the ones seen are kept, so none can share a predecessor's pixels.
    std::vector<juce::Image> seen;

    const auto buildsAfterPainting = [&] (float scale) {
        for (int i = 0; i < 3; ++i)
            renderLabel (label, scale);

        // Comparing pixel-data pointers tells builds apart, because a rebuilt label image gets new
        // pixel data.
        const auto image = label.getWornLabel (scale); // what those paints drew

        if (std::none_of (seen.begin(), seen.end(), [&] (const auto& s) { return s.getPixelData() == image.getPixelData(); }))
            seen.push_back (image);

        return seen.size();
    };

    EXPECT_EQ (buildsAfterPainting (1.0f), 1u);

    label.setButtonText ("DEFAULT");
    label.setTopLeftPosition (40, 30);
    label.repaint();
    // The same text, a new position and a repaint all leave the cached image in place.
    EXPECT_EQ (buildsAfterPainting (1.0f), 1u); // nothing that shows changed

    label.setButtonText ("LOFI KEYS");
    EXPECT_EQ (buildsAfterPainting (1.0f), 2u);

    label.setSize (162, 18);
    EXPECT_EQ (buildsAfterPainting (1.0f), 3u);

    EXPECT_EQ (buildsAfterPainting (2.0f), 4u);
    EXPECT_EQ (buildsAfterPainting (2.0f), 4u);
    // Going back to scale 1 builds again, so only the most recent build is kept rather than one
    // per scale.
    EXPECT_EQ (buildsAfterPainting (1.0f), 5u);
}

TEST (KVPresetButton, MenuItemsDrawnInTheDeckStyle)
{
    KVCurrentPreset preset;
    KVPresetButton look (preset);
    const juce::Rectangle<int> area (0, 0, 200, 28);

    const auto item = [&] (bool separator, bool highlighted, bool ticked) {
        juce::Image image (juce::Image::ARGB, 200, 28, true);
        juce::Graphics g (image);
        // The arguments are separator, active, highlighted, ticked, no sub-menu, the text, no
        // shortcut, no icon and no text colour.
        look.drawPopupMenuItem (g, area, separator, true, highlighted, ticked, false, "LOFI KEYS", {}, nullptr, nullptr);
        return image;
    };

    // A separator is one line, even when highlighted.
    const auto separator = item (true, true, false);

    for (int y = 0; y < 28; ++y)
        EXPECT_EQ (separator.getPixelAt (100, y).getAlpha(), y == 14 ? 0x40 : 0) << y;

    // Highlight first, then the tick dot over it.
    const auto ticked = item (false, true, true);
    // The opaque corner pixel shows the highlight fills the whole item. The pixel at (7, 14) is
    // covered by the tick dot drawn over it.
    EXPECT_EQ (ticked.getPixelAt (199, 0).getARGB(), 0xff1d1e20u);
    EXPECT_EQ (ticked.getPixelAt (7, 14).getARGB(), 0xffafafafu);

    // Neither highlighted nor ticked: only the text.
    const auto plain = item (false, false, false);
    EXPECT_EQ (plain.getPixelAt (199, 0).getAlpha(), 0);
    EXPECT_EQ (plain.getPixelAt (7, 14).getAlpha(), 0);

    juce::Image background (juce::Image::ARGB, 50, 50, true);
    {
        juce::Graphics g (background);
        look.drawPopupMenuBackground (g, 50, 50);
    }
    // The menu background is filled opaque.
    EXPECT_EQ (background.getPixelAt (25, 25).getARGB(), 0xff222426u);
}
