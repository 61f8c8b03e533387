#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Typed accessors over the embedded pictures. Each picture is decoded once, on
// first use, and kept until the framework shuts down; a frame is a sub-image
// sharing the decoded strip's pixels. Message thread only.
class KVImages
{
public:
    // Frames of 128-frame strips, for a value from 0 (top frame) to 1.
    static juce::Image knobXY (double value);
    static juce::Image knobTime (double value);
    static juce::Image knobFeedback (double value);
    static juce::Image knobNoise (double value);
    static juce::Image knobBadCable (double value);
    static juce::Image knobDepth (double value);
    static juce::Image knobRate (double value);
    static juce::Image knobJitter (double value);
    static juce::Image knobInput (double value);
    static juce::Image knobOutput (double value);
    static juce::Image faderAge (double value);
    static juce::Image faderBias (double value);
    static juce::Image faderDirt (double value);
    static juce::Image faderFreqResp (double value);
    static juce::Image counter (double value);

    // The VU needle: 0 and 1 map onto the needle's travel, not the whole strip.
    static juce::Image arrowVULeft (double value);

    // Reels (120 frames, one strip for both) and the tape pack (240 frames).
    static juce::Image rollerLeft (double value);
    static juce::Image rollerRight (double value);
    static juce::Image cassetteTape (double value);

    // On/off pictures: true gives the on (or pressed) picture.
    static juce::Image toggleNoise (bool on);
    static juce::Image faderPower (bool on);
    static juce::Image cassetteMonoStereo (bool stereo);
    static juce::Image buttonCounter (bool on);
    static juce::Image arrowLeft (bool on);
    static juce::Image arrowRight (bool on);

    static juce::Image texturePresetName();

    // Whether two pictures from these accessors are the same pixels: the same
    // frame of the same strip, or both nothing. A display that polls a value
    // asks it to know whether a change shows at all.
    static bool showSamePixels (const juce::Image& a, const juce::Image& b);

    // Shared drawables owned by the accessor; callers draw them and never
    // delete them. Null only if the picture cannot be decoded.
    static juce::Drawable* background();
    static juce::Drawable* sticker();

private:
    KVImages() = delete;
};

class KVFonts
{
public:
    // The embedded Montserrat SemiBold at the given height.
    static juce::Font montserratSemiBold (float height);

private:
    KVFonts() = delete;
};
