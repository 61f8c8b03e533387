#include "KVHostStateReader.h"

#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace
{
    // The framework's binary XML: this number, the text length, the text.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    constexpr std::size_t binaryXmlHeaderBytes = 8;

    // The framework writes a value in at most 21 digits; an exponent of three
    // digits already spans every double.
    constexpr int maxMantissaDigits = 32;
    constexpr int maxExponentDigits = 3;

    constexpr juce::uint32 maxCodePoint = 0x10ffff;

    // The framework writes every character of a name outside plain ASCII as a
    // reference to the number its decoder gives. A name of bytes that are not
    // UTF-8 (a file name can be any bytes) gives surrogates and numbers up to
    // this one, which read back as the same bytes.
    constexpr juce::uint32 maxReference = 0x3fffff;

    bool isDigit (char c) { return c >= '0' && c <= '9'; }
    bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool isNameChar (char c) { return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    bool isSurrogate (juce::uint32 c) { return c >= 0xd800 && c <= 0xdfff; }

    // Strict UTF-8 (no overlong forms, surrogates or code points past
    // U+10FFFF) holding no zero and no control character but white space.
    // Past this, a byte below 0x80 is always a character of its own, so the
    // markup can be read byte by byte.
    bool isValidText (const juce::uint8* p, const juce::uint8* end)
    {
        while (p < end)
        {
            const auto lead = *p++;

            if (lead < 0x80)
            {
                if (lead < 0x20 && ! isSpace ((char) lead))
                    return false;

                continue;
            }

            int numTrailing = 0;
            juce::uint32 minimum = 0;

            if (lead >= 0xc2 && lead <= 0xdf)
                numTrailing = 1, minimum = 0x80;
            else if (lead >= 0xe0 && lead <= 0xef)
                numTrailing = 2, minimum = 0x800;
            else if (lead >= 0xf0 && lead <= 0xf4)
                numTrailing = 3, minimum = 0x10000;
            else
                return false;

            if (end - p < numTrailing)
                return false;

            auto codePoint = (juce::uint32) (lead & (0x3f >> numTrailing));

            for (int i = 0; i < numTrailing; ++i)
            {
                if ((*p & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (juce::uint32) (*p++ & 0x3f);
            }

            if (codePoint < minimum || codePoint > maxCodePoint || isSurrogate (codePoint))
                return false;
        }

        return true;
    }

    // Reads the accepted subset of XML from validated text. Each step checks
    // the end of the text first; a failed step gives an invalid tree, which
    // every caller passes on.
    class Reader
    {
    public:
        Reader (const char* text, std::size_t length) : p (text), end (text + length) {}

        juce::ValueTree document()
        {
            if (skip ("<?xml") && ! declaration())
                return {};

            skipSpace();
            auto root = element (1);
            skipSpace();

            return p == end ? root : juce::ValueTree();
        }

    private:
        bool skip (char c)
        {
            if (p == end || *p != c)
                return false;

            ++p;
            return true;
        }

        bool skip (std::string_view literal)
        {
            if ((std::size_t) (end - p) < literal.size() || std::memcmp (p, literal.data(), literal.size()) != 0)
                return false;

            p += literal.size();
            return true;
        }

        bool skipSpace()
        {
            const auto* start = p;

            while (p != end && isSpace (*p))
                ++p;

            return p != start;
        }

        std::string_view name()
        {
            const auto* start = p;

            while (p != end && isNameChar (*p))
                ++p;

            return { start, (std::size_t) (p - start) };
        }

        // The pseudo-attributes of "<?xml" up to its "?>" (version, encoding,
        // standalone), their values of letters, digits, '.', '-' and '_' (the
        // framework's parser takes the first "?>" as the end); not used.
        bool declaration()
        {
            for (;;)
            {
                const auto spaced = skipSpace();

                if (skip ("?>"))
                    return true;

                if (! spaced || name().empty())
                    return false;

                skipSpace();

                if (! skip ('='))
                    return false;

                skipSpace();

                if (p == end || (*p != '"' && *p != '\''))
                    return false;

                const auto quote = *p++;

                while (p != end && (isNameChar (*p) || *p == '.' || *p == '-'))
                    ++p;

                if (! skip (quote))
                    return false;
            }
        }

        juce::ValueTree element (int depth)
        {
            if (depth > KVHostStateReader::maxNestingDepth || ! skip ('<'))
                return {};

            const auto type = name();

            if (type.empty())
                return {};

            juce::ValueTree tree { juce::Identifier (juce::String (type.data(), type.size())) };

            for (;;)
            {
                const auto spaced = skipSpace();

                if (skip ("/>"))
                    return tree;

                if (skip ('>'))
                    break;

                if (! spaced || ! attribute (tree))
                    return {};
            }

            for (;;)
            {
                skipSpace();

                if (skip ("</"))
                {
                    if (name() != type)
                        return {};

                    skipSpace();
                    return skip ('>') ? tree : juce::ValueTree();
                }

                const auto child = element (depth + 1);

                if (! child.isValid())
                    return {};

                tree.appendChild (child, nullptr);
            }
        }

        // Sets the attribute on the tree; a repeated name, or one too many,
        // is refused.
        bool attribute (juce::ValueTree& tree)
        {
            const auto attributeName = name();

            if (attributeName.empty())
                return false;

            skipSpace();

            if (! skip ('='))
                return false;

            skipSpace();
            const auto value = quotedValue();

            if (! value.has_value())
                return false;

            const juce::Identifier id (juce::String (attributeName.data(), attributeName.size()));

            if (tree.getNumProperties() == KVHostStateReader::maxAttributes || tree.hasProperty (id))
                return false;

            tree.setProperty (id, *value, nullptr);
            return true;
        }

        std::optional<juce::String> quotedValue()
        {
            if (p == end || (*p != '"' && *p != '\''))
                return {};

            const auto quote = *p++;
            std::string value;

            for (;;)
            {
                if (p == end || *p == '<')
                    return {};

                const auto c = *p++;

                // Taken as bytes: a reference can stand for bytes that are not UTF-8.
                if (c == quote)
                    return juce::String (juce::CharPointer_UTF8 (value.data()), juce::CharPointer_UTF8 (value.data() + value.size()));

                if (c != '&')
                    value += c;
                else if (! reference (value))
                    return {};
            }
        }

        // After a '&': one of the five predefined entities, or a decimal or
        // hexadecimal character reference, each ending in ';'.
        bool reference (std::string& value)
        {
            static constexpr std::pair<std::string_view, char> entities[] = {
                { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
            };

            for (const auto& [entity, character] : entities)
            {
                if (skip (entity))
                {
                    value += character;
                    return true;
                }
            }

            if (! skip ('#'))
                return false;

            // Digits enough for the largest reference: the framework's parser
            // reads longer ones otherwise, or not at all.
            const auto hex = skip ('x');
            const auto maxDigits = hex ? 6 : 7;
            juce::uint32 codePoint = 0;
            int numDigits = 0;

            for (; p != end && *p != ';'; ++p, ++numDigits)
            {
                if (numDigits == maxDigits)
                    return false;

                const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) *p)
                                       : (isDigit (*p) ? *p - '0' : -1);

                if (digit < 0)
                    return false;

                codePoint = codePoint * (hex ? 16u : 10u) + (juce::uint32) digit;

                if (codePoint > maxReference)
                    return false;
            }

            if (! skip (';') || numDigits == 0 || codePoint == 0)
                return false;

            char utf8[8] = {};
            juce::CharPointer_UTF8 (utf8).write ((juce::juce_wchar) codePoint);
            value += utf8;
            return true;
        }

        const char* p;
        const char* const end;
    };
}

juce::ValueTree KVHostStateReader::read (const void* data, std::size_t size)
{
    if (data == nullptr || size <= binaryXmlHeaderBytes || size > maxStateBytes
        || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    // The text is the declared number of bytes; the writer's zero after it,
    // and anything else there, is not read.
    const auto length = (std::size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length == 0 || length > size - binaryXmlHeaderBytes)
        return {};

    const auto* text = static_cast<const char*> (data) + binaryXmlHeaderBytes;

    if (! isValidText (reinterpret_cast<const juce::uint8*> (text), reinterpret_cast<const juce::uint8*> (text) + length))
        return {};

    return Reader (text, length).document();
}

std::optional<juce::var> KVHostStateReader::readNumber (const juce::String& text)
{
    const auto* p = text.toRawUTF8();
    const auto digits = [&p] {
        const auto* first = p;

        while (isDigit (*p))
            ++p;

        return (int) (p - first);
    };

    p += *p == '-' ? 1 : 0;

    const auto numIntegerDigits = digits();
    auto numMantissaDigits = numIntegerDigits;
    auto isInteger = true;

    if (numIntegerDigits == 0)
        return {};

    if (*p == '.')
    {
        ++p;
        const auto numFractionDigits = digits();

        if (numFractionDigits == 0)
            return {};

        numMantissaDigits += numFractionDigits;
        isInteger = false;
    }

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        p += (*p == '-' || *p == '+') ? 1 : 0;
        const auto numExponentDigits = digits();

        if (numExponentDigits == 0 || numExponentDigits > maxExponentDigits)
            return {};

        isInteger = false;
    }

    if (*p != 0 || numMantissaDigits > maxMantissaDigits)
        return {};

    // An int only in the form the framework writes one, within range.
    if (isInteger && numIntegerDigits <= 10)
    {
        const auto value = text.getLargeIntValue();

        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
            && juce::String ((int) value) == text)
            return juce::var ((int) value);
    }

    return juce::var (text.getDoubleValue());
}
