#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// Reads a host state block (the framework's binary XML: "VC2!", the text's
// length, the text) into the value tree it holds, without the framework's XML
// parser. Only the shape this plug-in writes and has written is read: valid
// UTF-8, the XML declaration at the very start, nested elements whose tags
// and attribute names are letters, digits and "_", quoted attribute values
// with the five predefined entities and complete numeric references (to any
// number the framework's writer gives), and white space between tags. Anything else (comments, processing
// instructions, document types, text content, other markup) makes the whole
// block unreadable. Every step checks the end of the text and nesting is
// bounded, so no block can read out of bounds, hang or exhaust the stack.
class KVHostStateReader
{
public:
    // The plug-in's state is a few KB; a block from a build that kept a user
    // preset's extra content could be some hundred KB at most.
    static constexpr std::size_t maxStateBytes = 1024 * 1024;

    // The state nests two deep; extra preset content nests at most 17.
    static constexpr int maxNestingDepth = 32;

    // An element of the state holds four at most. Each is checked against
    // those before it, so this also bounds the work a block can cause.
    static constexpr int maxAttributes = 64;

    // The block's tree, its properties held as strings as the framework's
    // reader would give them; an invalid tree when the block is not of the
    // shape above.
    static juce::ValueTree read (const void* data, std::size_t size);

    // A stored value as the number its text spells: an int for an integer in
    // its canonical form ("1", "-3"), else a double. Only the plain decimal
    // form is a number: an optional "-", digits, an optional fraction and an
    // exponent of at most three digits ("0.5", "7.6378e-1"). Nothing for
    // anything else ("abc", " 1", "+1", ".5", "0x1", "nan", "1e4294967296").
    static std::optional<juce::var> readNumber (const juce::String& text);

private:
    KVHostStateReader() = delete;
};
