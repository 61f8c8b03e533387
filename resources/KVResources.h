#pragma once

#include <juce_graphics/juce_graphics.h>

// Typed accessors over the embedded catalogues.
class KVFonts
{
public:
    static juce::Font montserratSemiBold (float height);
};
