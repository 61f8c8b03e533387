#pragma once

#include <juce_graphics/juce_graphics.h>

// An image that keeps a widget's drawing at the display's resolution, so that
// it is drawn once and copied from then on.
class KVScaledImage
{
public:
    // A clear image of the logical size times the display scale (physical
    // pixels per logical pixel), each side rounded; null for an empty size.
    static juce::Image blank (int width, int height, float scale);

    // The transform that maps the logical size onto such an image.
    static juce::AffineTransform fromLogical (const juce::Image& image, int width, int height);

private:
    KVScaledImage() = delete;
};
