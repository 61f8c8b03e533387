#include "KVHostStateCheck.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace
{
    // The framework's binary XML: this number, the text length, the text.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    constexpr std::size_t binaryXmlHeaderBytes = 8;

    const char* find (const char* from, const char* end, const char* what)
    {
        const auto length = std::strlen (what);

        for (auto* p = from; p + length <= end; ++p)
            if (std::memcmp (p, what, length) == 0)
                return p;

        return nullptr;
    }
}

bool KVHostStateCheck::isSafeToParse (const void* data, std::size_t size)
{
    if (data == nullptr || size <= binaryXmlHeaderBytes || size > maxStateBytes)
        return false;

    if (juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return false;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declaredLength <= 0)
        return false;

    // The parser sees the declared text up to the block's end or its first zero.
    const auto* p = static_cast<const char*> (data) + binaryXmlHeaderBytes;
    const auto length = juce::jmin (size - binaryXmlHeaderBytes, (std::size_t) declaredLength);
    const auto* end = p + length;

    if (const auto* zero = static_cast<const char*> (std::memchr (p, 0, length)))
        end = zero;

    // Every '<' opens markup: multi-byte UTF-8 never holds an ASCII byte, so
    // the bytes can be scanned as they are.
    int depth = 0;

    while (p < end)
    {
        if (*p++ != '<')
            continue;

        if (p == end || *p == '!')
            return false; // comments, CDATA and document types are never written

        if (*p == '?' || *p == '/')
        {
            // A processing instruction is skipped to its "?>", a closing tag to its '>'.
            const auto isClosingTag = *p == '/';
            const auto* close = find (p + 1, end, isClosingTag ? ">" : "?>");

            if (close == nullptr || (isClosingTag && --depth < 0))
                return false;

            p = close + (isClosingTag ? 1 : 2);
            continue;
        }

        // An element: its tag runs to the first '>' outside quotes, and every
        // '<' inside it is refused, so no element can hide in a quoted value.
        if (++depth > maxNestingDepth)
            return false;

        for (char quote = 0;; ++p)
        {
            if (p == end || *p == '<')
                return false;

            if (quote != 0)
            {
                if (*p == quote)
                    quote = 0;
            }
            else if (*p == '"' || *p == '\'')
            {
                quote = *p;
            }
            else if (*p == '>')
            {
                if (p[-1] == '/')
                    --depth; // an empty element

                ++p;
                break;
            }
        }
    }

    return true;
}
