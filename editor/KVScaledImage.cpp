/*
 * Makes clear images of a logical size times the display scale, and the transform that maps
 * logical coordinates onto such an image.
 */
#include "KVScaledImage.h"

juce::Image KVScaledImage::blank (int width, int height, float scale)
{
    const auto pw = juce::roundToInt ((float) width * scale);
    const auto ph = juce::roundToInt ((float) height * scale);

    // A size that rounds to zero, such as 10 at scale 0.04, gives a null image.
    if (width <= 0 || height <= 0 || pw <= 0 || ph <= 0)
        return {};

    return { juce::Image::ARGB, pw, ph, true };
}

juce::AffineTransform KVScaledImage::fromLogical (const juce::Image& image, int width, int height)
{
    return juce::AffineTransform::scale ((float) image.getWidth() / (float) width, (float) image.getHeight() / (float) height);
}
