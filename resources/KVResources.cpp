#include "KVResources.h"

#include <KV_Resources_Fonts.h>

juce::Font KVFonts::montserratSemiBold (float height)
{
    static const juce::Font font { juce::Typeface::createSystemTypefaceFor (KV_Resources_Fonts::MontserratSemiBold_ttf,
                                                                          (size_t) KV_Resources_Fonts::MontserratSemiBold_ttfSize) };
    auto copy = font;
    copy.setHeight (height);
    return copy;
}
