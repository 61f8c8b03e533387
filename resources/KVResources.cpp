/*
 * Decodes the embedded pictures and font on demand into one shared cache and hands out typed views
 * of them. Every image accessor goes through decode, which keys the cache by the resource array's
 * address, so a picture that decoded once is reused until the cache is deleted. Filmstrip
 * accessors then cut one frame out of the cached strip with frameOf or frameAt. Drawables and the
 * font live in the same cache object, which the framework deletes at shutdown; a later call builds
 * a new cache and decodes again. showSamePixels can compare frames by pixel address only because
 * each frame is a clipped window onto that cached strip.
 */
#include "KVResources.h"

#include <KV_Resources_Fonts.h>
#include <KV_Resources_Images.h>

#include <map>
#include <optional>

namespace
{
    // What the accessors decoded, shared by every editor. The framework deletes
    // it when it shuts down (in a plug-in, with the last instance), so nothing
    // of it outlives the framework's leak detectors; a later use decodes again.
    class Decoded : private juce::DeletedAtShutdown
    {
    public:
        // Resetting the singleton pointer lets a later getInstance build a fresh cache instead of
        // returning the deleted one.
        ~Decoded() override { clearSingletonInstance(); }

        // Keyed by address, not contents: two accessors that name the same resource array, as both
        // reels do, share one entry.
        std::map<const char*, juce::Image> images;
        std::map<const char*, std::unique_ptr<juce::Drawable>> drawables;
        // Empty until montserratSemiBold first asks. After that it holds the font at its default
        // height, and each caller gets a copy.
        std::optional<juce::Font> font;

        // The minimal single-threaded singleton takes no lock when it creates the instance, which
        // is why the header restricts these accessors to the message thread.
        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Decoded)
    };

    JUCE_IMPLEMENT_SINGLETON (Decoded)

    juce::Image decode (const char* data, int size)
    {
        // operator[] inserts an invalid image the first time a pointer is seen, and that empty
        // entry is what marks the picture as not yet decoded.
        auto& image = Decoded::getInstance()->images[data];

        // A failed decode leaves the entry invalid, so the next call tries again rather than
        // keeping the failure.
        if (! image.isValid())
            image = juce::ImageCache::getFromMemory (data, size);

        return image;
    }

    juce::Drawable* decodeDrawable (const char* data, int size)
    {
        // A new key starts as a null unique_ptr. The cache owns the drawable, so the raw pointer
        // returned stays valid until the cache is deleted.
        auto& drawable = Decoded::getInstance()->drawables[data];

        if (drawable == nullptr)
            drawable = juce::Drawable::createFromImageData (data, (size_t) size);

        return drawable.get();
    }

    // Example: a 128-frame strip 12800 pixels high gives 100-pixel frames, so frame 5 covers rows
    // 500 to 599. Integer division drops any leftover rows at the bottom.
    juce::Image frameAt (const juce::Image& strip, int numFrames, int frame)
    {
        // A strip too short for its frames (or not decoded) shows nothing.
        const auto frameHeight = (strip.isValid() && strip.getHeight() >= numFrames)
                                     ? strip.getHeight() / numFrames
                                     : 0;

        return strip.getClippedImage ({ 0, frame * frameHeight, strip.getWidth(), frameHeight });
    }

    juce::Image frameOf (const juce::Image& strip, int numFrames, double value)
    {
        // Rounds onto the nearest frame. With 128 frames, value 0.25 gives round(31.75) = 32.
        return frameAt (strip, numFrames, juce::roundToInt (value * (numFrames - 1)));
    }

    // These counts must match the frame counts drawn into the strips, because frameAt divides the
    // strip height by them.
    constexpr int knobFrames = 128;
    constexpr int reelFrames = 120;
    constexpr int tapeFrames = 240;
}

// Each expansion defines one filmstrip accessor. resource##Size pastes the name of the size
// constant that sits alongside each resource array.
#define KV_FILMSTRIP(accessor, resource, frames)                       \
    juce::Image KVImages::accessor (double value)                      \
    {                                                                  \
        const auto img = decode (KV_Resources_Images::resource,        \
                                 KV_Resources_Images::resource##Size); \
        return frameOf (img, frames, value);                           \
    }

KV_FILMSTRIP (knobXY, knob_xy_png, knobFrames)
KV_FILMSTRIP (knobTime, knob_time_png, knobFrames)
KV_FILMSTRIP (knobFeedback, knob_feedback_png, knobFrames)
KV_FILMSTRIP (knobNoise, knob_noise_png, knobFrames)
KV_FILMSTRIP (knobBadCable, knob_bad_cable_png, knobFrames)
KV_FILMSTRIP (knobDepth, knob_depth_png, knobFrames)
KV_FILMSTRIP (knobRate, knob_rate_png, knobFrames)
KV_FILMSTRIP (knobJitter, knob_jitter_png, knobFrames)
KV_FILMSTRIP (knobInput, knob_input_png, knobFrames)
KV_FILMSTRIP (knobOutput, knob_output_png, knobFrames)
KV_FILMSTRIP (faderAge, fader_age_png, knobFrames)
KV_FILMSTRIP (faderBias, fader_bias_png, knobFrames)
KV_FILMSTRIP (faderDirt, fader_dirt_png, knobFrames)
KV_FILMSTRIP (faderFreqResp, fader_freq_resp_png, knobFrames)
KV_FILMSTRIP (counter, counter_png, knobFrames)
// Both reels turn through the one left-reel strip.
KV_FILMSTRIP (rollerLeft, cassette_roller_left_png, reelFrames)
KV_FILMSTRIP (rollerRight, cassette_roller_left_png, reelFrames)
KV_FILMSTRIP (cassetteTape, cassette_tape_png, tapeFrames)

#undef KV_FILMSTRIP

juce::Image KVImages::arrowVULeft (double value)
{
    // The needle only travels over the strip's frames 22 to 104.
    constexpr double restPosition = 0.17;
    constexpr double fullPosition = 0.82;

    const auto img = decode (KV_Resources_Images::arrow_vu_left_png, KV_Resources_Images::arrow_vu_left_pngSize);

    // Value 0 gives round(0.17 × 127) = 22 and value 1 gives round(0.82 × 127) = 104, the ends of
    // the needle's travel.
    const auto frame = juce::roundToInt ((restPosition + value * (fullPosition - restPosition)) * (knobFrames - 1));
    return frameAt (img, knobFrames, frame);
}

// Each picture of the pair has its own cache entry, so flipping the state only switches which
// cached image is returned.
#define KV_ON_OFF(accessor, onResource, offResource)                                                   \
    juce::Image KVImages::accessor (bool on)                                                           \
    {                                                                                                  \
        return on ? decode (KV_Resources_Images::onResource, KV_Resources_Images::onResource##Size)    \
                  : decode (KV_Resources_Images::offResource, KV_Resources_Images::offResource##Size); \
    }

KV_ON_OFF (toggleNoise, toggle_noise_on_png, toggle_noise_off_png)
KV_ON_OFF (faderPower, fader_power_on_png, fader_power_off_png)
KV_ON_OFF (buttonCounter, button_counter_on_png, button_counter_off_png)
KV_ON_OFF (arrowLeft, arrow_left_on_png, arrow_left_off_png)
KV_ON_OFF (arrowRight, arrow_right_on_png, arrow_right_off_png)

#undef KV_ON_OFF

juce::Image KVImages::cassetteMonoStereo (bool stereo)
{
    return stereo ? decode (KV_Resources_Images::cassette_stereo_png, KV_Resources_Images::cassette_stereo_pngSize)
                  : decode (KV_Resources_Images::cassette_mono_png, KV_Resources_Images::cassette_mono_pngSize);
}

juce::Image KVImages::texturePresetName()
{
    return decode (KV_Resources_Images::texture_preset_name_png, KV_Resources_Images::texture_preset_name_pngSize);
}

bool KVImages::showSamePixels (const juce::Image& a, const juce::Image& b)
{
    // Two null images count as the same, while a null and a non-null image never do.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();

    // An Image's bounds start at 0,0, so this compares size and pixel format before looking at
    // memory.
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;

    // A frame is a window on its decoded strip: the same window shares its
    // first pixel's address.
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);
    // Two frames of one strip at different offsets have different first-pixel addresses.
    // Separately decoded pictures with equal contents also differ, so equal pixel values alone
    // never count as the same.
    return first.data == second.data && first.lineStride == second.lineStride;
}

juce::Drawable* KVImages::background()
{
    return decodeDrawable (KV_Resources_Images::background_png, KV_Resources_Images::background_pngSize);
}

juce::Drawable* KVImages::sticker()
{
    return decodeDrawable (KV_Resources_Images::sticker_png, KV_Resources_Images::sticker_pngSize);
}

juce::Font KVFonts::montserratSemiBold (float height)
{
    auto& font = Decoded::getInstance()->font;

    if (! font.has_value())
        font.emplace (juce::Typeface::createSystemTypefaceFor (KV_Resources_Fonts::MontserratSemiBold_ttf,
                                                               (size_t) KV_Resources_Fonts::MontserratSemiBold_ttfSize));

    // Setting the height on a copy leaves the cached font untouched, so one caller's height never
    // leaks into another's.
    auto copy = *font;
    copy.setHeight (height);
    return copy;
}
