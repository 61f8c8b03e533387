/*
 * Shows the current preset name as a worn label and styles the preset popup menu. The button
 * listens for changes to the current preset and shows the default preset name whenever the current
 * name is empty. The label is the text rendered at the display's pixel scale, then faded wherever
 * a crop of a shared texture is opaque. The crop's position comes from a 64-bit hash of the text's
 * UTF-8 bytes, so a given name always gets the same wear. The finished label is cached and rebuilt
 * only when the text, bounds or scale change.
 */
#include "KVPresetButton.h"

#include "editor/KVScaledImage.h"
#include "resources/KVResources.h"

namespace
{
    constexpr juce::uint32 textColour = 0xffafafaf;
    constexpr juce::uint32 separatorColour = 0x40afafaf;
    constexpr juce::uint32 menuBackgroundColour = 0xff222426;
    constexpr juce::uint32 highlightedItemColour = 0xff1d1e20;

    using u64 = juce::uint64;
    using u32 = juce::uint32;

    constexpr u64 k0 = 0xc3a5c85c97cb3127ULL;
    constexpr u64 k1 = 0xb492b66fbe98f273ULL;
    constexpr u64 k2 = 0x9ae16a3b2f90404fULL;
    constexpr u64 k3 = 0xc949d7c7509e6557ULL;
    constexpr u64 kMul = 0x9ddfea08eb382d69ULL;

    // Reads eight bytes as a little-endian value whatever the host's byte order, so a name hashes
    // the same on every platform.
    u64 fetch64 (const juce::uint8* p)
    {
        u64 v = 0;

        for (int i = 7; i >= 0; --i)
            v = (v << 8) | p[i];

        return v;
    }

    // Little-endian four-byte read, assembled the same way.
    u32 fetch32 (const juce::uint8* p)
    {
        return (u32) p[0] | ((u32) p[1] << 8) | ((u32) p[2] << 16) | ((u32) p[3] << 24);
    }

    u64 rotate (u64 v, int r)
    {
        // Rotates right; a zero rotation is handled separately because a 64-bit shift would be
        // undefined.
        return r == 0 ? v : ((v >> r) | (v << (64 - r)));
    }

    u64 shiftMix (u64 v)
    {
        return v ^ (v >> 47);
    }

    // Folds two 64-bit values into one through two rounds of multiply and xor-shift.
    u64 hashLen16 (u64 u, u64 v)
    {
        auto a = (u ^ v) * kMul;
        a ^= (a >> 47);
        auto b = (v ^ a) * kMul;
        b ^= (b >> 47);
        return b * kMul;
    }

    // Above 8 bytes it reads the first and last eight bytes, which overlap below 16: a 10-byte
    // text reads bytes 0 to 7 and 2 to 9, so every read stays inside the text.
    u64 hashLen0to16 (const juce::uint8* s, size_t n)
    {
        if (n > 8)
        {
            const auto a = fetch64 (s);
            const auto b = fetch64 (s + n - 8);
            return hashLen16 (a, rotate (b + n, (int) n)) ^ b;
        }

        if (n >= 4)
        {
            // The shift stays within 32 bits: the top three bits are dropped.
            const u32 a = fetch32 (s) << 3;
            return hashLen16 (n + a, fetch32 (s + n - 4));
        }

        if (n > 0)
        {
            // For 1 to 3 bytes it uses the first, middle and last bytes; with a single byte, all
            // three are that byte.
            const u32 a = s[0];
            const u32 b = s[n >> 1];
            const u32 c = s[n - 1];
            const u32 y = a + (b << 8);
            const u32 z = (u32) n + (c << 2);
            return shiftMix (((u64) y * k2) ^ ((u64) z * k3)) * k2;
        }

        return k2;
    }

    // Reads the first 16 and the last 16 bytes, which overlap when the text is shorter than 32.
    u64 hashLen17to32 (const juce::uint8* s, size_t n)
    {
        const auto a = fetch64 (s) * k1;
        const auto b = fetch64 (s + 8);
        const auto c = fetch64 (s + n - 8) * k2;
        const auto d = fetch64 (s + n - 16) * k0;
        return hashLen16 (rotate (a - b, 43) + rotate (c, 30) + d,
                          a + rotate (b ^ k3, 20) - c + n);
    }

    // Runs two passes over 32 bytes each, one from the start and one ending at the last byte, and
    // mixes them together at the end.
    u64 hashLen33to64 (const juce::uint8* s, size_t n)
    {
        auto z = fetch64 (s + 24);
        auto a = fetch64 (s) + (n + fetch64 (s + n - 16)) * k0;
        auto b = rotate (a + z, 52);
        auto c = rotate (a, 37);
        a += fetch64 (s + 8);
        c += rotate (a, 7);
        a += fetch64 (s + 16);
        const auto vf = a + z;
        const auto vs = b + rotate (a, 31) + c;

        a = fetch64 (s + 16) + fetch64 (s + n - 32);
        z += fetch64 (s + n - 8);
        b = rotate (a + z, 52);
        c = rotate (a, 37);
        a += fetch64 (s + n - 24);
        c += rotate (a, 7);
        a += fetch64 (s + n - 16);
        const auto wf = a + z;
        const auto ws = b + rotate (a, 31) + c;

        const auto r = shiftMix ((vf + ws) * k2 + (wf + vs) * k0);
        return shiftMix (r * k0 + vs) * k2;
    }

    // Folds 32 bytes into the two running seeds and returns the new pair.
    std::pair<u64, u64> weakHashLen32WithSeeds (const juce::uint8* s, u64 a, u64 b)
    {
        const auto w = fetch64 (s);
        const auto x = fetch64 (s + 8);
        const auto y = fetch64 (s + 16);
        const auto z = fetch64 (s + 24);
        a += w;
        b = rotate (b + a + z, 21);
        const auto c = a;
        a += x + y;
        b += rotate (a, 44);
        return { a + z, b + c };
    }

    // Seeds its state from the last 64 bytes, then folds in whole 64-byte blocks from the start.
    u64 hashLongerThan64 (const juce::uint8* s, size_t n)
    {
        auto x = fetch64 (s + n - 40);
        auto y = fetch64 (s + n - 16) + fetch64 (s + n - 56);
        auto z = hashLen16 (fetch64 (s + n - 48) + n, fetch64 (s + n - 24));
        auto v = weakHashLen32WithSeeds (s + n - 64, n, z);
        auto w = weakHashLen32WithSeeds (s + n - 32, y + k1, x);
        x = x * k1 + fetch64 (s);

        // Rounds n - 1 down to a multiple of 64: texts of 65 bytes and of 128 bytes each run one
        // block, and a 129-byte text runs two. Bytes after the last block were already taken in by
        // the reads of the final 64 bytes.
        const auto end = (n - 1) & ~(size_t) 63;

        for (size_t o = 0; o < end; o += 64)
        {
            const auto* p = s + o;
            x = rotate (x + y + v.first + fetch64 (p + 8), 37) * k1;
            y = rotate (y + v.second + fetch64 (p + 48), 42) * k1;
            x ^= w.second;
            y += v.first + fetch64 (p + 40);
            z = rotate (z + w.first, 33) * k1;
            v = weakHashLen32WithSeeds (p, v.second * k1, x + w.first);
            w = weakHashLen32WithSeeds (p + 32, z + w.second, y + fetch64 (p + 16));
            // The swap gives x and z alternating roles from block to block.
            std::swap (z, x);
        }

        return hashLen16 (hashLen16 (v.first, w.first) + shiftMix (y) * k1 + z,
                          hashLen16 (v.second, w.second) + x);
    }
}

KVPresetButton::KVPresetButton (KVCurrentPreset& presetToShow)
    : currentPreset (presetToShow)
{
    setLookAndFeel (this);
    showCurrentPreset();
    // The label is set once before listening starts, so it is right even if no change is ever
    // broadcast.
    currentPreset.addChangeListener (this);
}

KVPresetButton::~KVPresetButton()
{
    currentPreset.removeChangeListener (this);
    setLookAndFeel (nullptr);
}

// Runs on each change the current preset broadcasts.
void KVPresetButton::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showCurrentPreset();
}

void KVPresetButton::showCurrentPreset()
{
    const auto name = currentPreset.get().currentPresetName;
    setButtonText (name.isNotEmpty() ? name : KVPresetFormat::defaultPresetName);
}

juce::uint64 KVPresetButton::labelHash (const juce::String& text)
{
    // Hashes UTF-8 bytes, not characters, so the byte count picks the routine: a 20-byte name goes
    // to the 17-to-32 routine.
    const auto* s = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto n = text.getNumBytesAsUTF8();

    if (n <= 16)
        return hashLen0to16 (s, n);

    if (n <= 32)
        return hashLen17to32 (s, n);

    if (n <= 64)
        return hashLen33to64 (s, n);

    return hashLongerThan64 (s, n);
}

juce::Point<int> KVPresetButton::textureCropOrigin (const juce::String& text, int width, int height)
{
    const auto texture = KVImages::texturePresetName();
    const auto h = labelHash (text);

    // The label is always far smaller than the texture; should it ever not be,
    // the crop starts at the corner instead of dividing by zero.
    const auto spareWidth = texture.getWidth() - width;
    const auto spareHeight = texture.getHeight() - height;

    // The remainder keeps the origin between 0 and spare - 1, so the crop fits: a 400-wide texture
    // and a 100-wide label give x from 0 to 299.
    return { spareWidth > 0 ? (int) (h % (u64) spareWidth) : 0,
             spareHeight > 0 ? (int) (h % (u64) spareHeight) : 0 };
}

juce::Image KVPresetButton::getWornLabel (float scale)
{
    // The label is also rebuilt when the last build produced no image, so a zero-size label is
    // tried again on every paint.
    if (wornLabelText != getButtonText() || wornLabelArea != getLocalBounds() || wornLabelScale != scale
        || wornLabel.isNull())
    {
        wornLabel = buildWornLabel (scale);
        wornLabelText = getButtonText();
        wornLabelArea = getLocalBounds();
        wornLabelScale = scale;
    }

    return wornLabel;
}

juce::Image KVPresetButton::buildWornLabel (float scale) const
{
    const auto w = getWidth();
    const auto h = getHeight();

    // The text is laid out on the logical label and rendered at the display's
    // resolution.
    auto label = KVScaledImage::blank (w, h, scale);

    // With a null image there is nothing to draw, so an empty image is returned.
    if (label.isNull())
        return {};

    const auto pw = label.getWidth();
    const auto ph = label.getHeight();

    {
        juce::Graphics lg (label);
        // The transform maps logical coordinates onto the physical image, so the text is laid out
        // at w x h but drawn at full resolution.
        lg.addTransform (KVScaledImage::fromLogical (label, w, h));
        lg.fillAll (juce::Colours::transparentBlack);
        lg.setColour (juce::Colour (textColour));
        // The font height is 60% of the label height.
        lg.setFont (KVFonts::montserratSemiBold ((float) h * 60.0f * 0.01f));
        lg.drawFittedText (getButtonText(), 0, 0, w, h, juce::Justification::centred, 1, 1.0f);
    }

    // The wear is the crop of the logical label, stretched bilinearly over the
    // physical pixels: a name shows the same wear at every display scale, and
    // at scale 1 each pixel takes exactly its own texture pixel.
    const auto origin = textureCropOrigin (getButtonText(), w, h);
    // The crop is taken at the logical size, not the physical one.
    const auto crop = KVImages::texturePresetName().getClippedImage ({ origin.x, origin.y, w, h });

    // Without a texture crop, the plain text is returned unworn.
    if (! crop.isValid())
        return label;

    const juce::Image::BitmapData wear (crop, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData pixels (label, juce::Image::BitmapData::readWrite);

    struct Tap
    {
        int first, second;
        float weight; // of the second
    };

    // Where the centre of a physical pixel falls between two crop pixels.
    const auto tap = [] (int physical, int physicalSize, int logicalSize) {
        // Maps the pixel centre back into crop coordinates and clamps it to the edge pixels. At
        // scale 2, with a 100-wide label and 200 physical pixels, pixel 1 lands at 1.5 x 0.5 - 0.5
        // = 0.25, which is 75% of crop pixel 0 and 25% of pixel 1; pixel 0 lands at -0.25 and
        // clamps to 0.
        const auto position = juce::jlimit (0.0f, (float) (logicalSize - 1),
                                            ((float) physical + 0.5f) * (float) logicalSize / (float) physicalSize - 0.5f);
        const auto first = (int) position;
        // At the last pixel the second tap equals the first, so no read goes past the crop.
        return Tap { first, juce::jmin (first + 1, logicalSize - 1), position - (float) first };
    };

    // Blends the four neighbouring wear alphas bilinearly, giving a result from 0 to 1.
    const auto wearAlpha = [&wear] (const Tap& tx, const Tap& ty) {
        const auto at = [&wear] (int x, int y) { return (float) wear.getPixelColour (x, y).getAlpha(); };

        return ((at (tx.first, ty.first) * (1.0f - tx.weight) + at (tx.second, ty.first) * tx.weight) * (1.0f - ty.weight)
                + (at (tx.first, ty.second) * (1.0f - tx.weight) + at (tx.second, ty.second) * tx.weight) * ty.weight)
               / 255.0f;
    };

    for (int x = 0; x < pw; ++x)
    {
        // The horizontal tap depends only on x, so it is worked out once per column.
        const auto tx = tap (x, pw, w);

        for (int y = 0; y < ph; ++y)
        {
            const auto colour = pixels.getPixelColour (x, y);

            // A fully transparent pixel has no text to wear away.
            if (colour.getARGB() == 0)
                continue;

            // Where the texture is opaque the text disappears.
            const auto alpha = (1.0f - wearAlpha (tx, tap (y, ph, h))) * colour.getFloatAlpha();
            // The value is clamped before rounding so the result fits in a byte.
            const auto newAlpha = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f));
            pixels.setPixelColour (x, y, colour.withAlpha ((juce::uint8) newAlpha));
        }
    }

    return label;
}

void KVPresetButton::drawButtonBackground (juce::Graphics& g, juce::Button&, const juce::Colour&, bool, bool)
{
    // The context's physical pixel scale sets the label's resolution, so moving to a display with
    // another scale rebuilds the label.
    const auto label = getWornLabel (g.getInternalContext().getPhysicalPixelScaleFactor());

    if (label.isValid())
        g.drawImage (label, juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight()),
                     juce::RectanglePlacement::stretchToFit);
}

// The text is part of the worn label.
void KVPresetButton::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool)
{
}

void KVPresetButton::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (juce::Colour (menuBackgroundColour));
}

void KVPresetButton::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                        bool isSeparator, bool, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                        const juce::String& itemText, const juce::String&,
                                        const juce::Drawable*, const juce::Colour*)
{
    const auto h = area.getHeight();

    // A separator is a one-pixel line across the middle of its row.
    if (isSeparator)
    {
        if (area.getWidth() > 0)
        {
            g.setColour (juce::Colour (separatorColour));
            g.fillRect (area.getX(), area.getY() + h / 2, area.getWidth(), 1);
        }

        return;
    }

    if (isHighlighted)
    {
        g.setColour (juce::Colour (highlightedItemColour));
        g.fillRect (area);
    }

    g.setColour (juce::Colour (textColour));

    if (isTicked)
    {
        // The tick is a dot of diameter h / 6, centred in a left column h / 2 wide; in a 24-pixel
        // row the dot is 4 pixels across, 4 in from the left and 10 down.
        const auto column = juce::jmax (h / 2, 0);
        const auto d = h / 6;
        g.fillEllipse ((float) (area.getX() + (column - d) / 2), (float) (area.getY() + (h - d) / 2),
                       (float) d, (float) d);
    }

    g.setFont (KVFonts::montserratSemiBold ((float) h * 45.0f * 0.01f));
    // The text starts after that column, at 45% of the row height.
    g.drawFittedText (itemText, area.getX() + h / 2, area.getY(), juce::jmax (area.getWidth() - h / 2, 0), h,
                      juce::Justification::centredLeft, 1, 1.0f);

    // The submenu arrow is centred in a box h / 3 wide that starts h pixels from the right edge.
    if (hasSubMenu)
        g.drawImage (KVImages::arrowRight (false),
                     juce::Rectangle<float> ((float) (area.getX() + area.getWidth() - h), (float) area.getY(),
                                             (float) juce::jmax (h / 3, 0), (float) h),
                     juce::RectanglePlacement::centred);
}
