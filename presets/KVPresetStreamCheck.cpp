#include "KVPresetStreamCheck.h"

#include "parameters/KVParameterTree.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // Mirrors juce::InputStream reads over a byte range: an exhausted stream
    // yields zeros and short reads, exactly as the framework's reader sees it.
    class Walker
    {
    public:
        Walker (const void* data, size_t size)
            : position (static_cast<const juce::uint8*> (data)), end (position + size)
        {
        }

        enum class Node
        {
            unsafe,
            invalid,
            valid
        };

        // Walks one tree node as the reader would read it.
        Node node (int depth)
        {
            if (depth > KVPresetStreamCheck::maxNestingDepth)
                return Node::unsafe;

            if (skipString() == 0)
                return Node::invalid; // an empty type (also the end of the stream)

            int numProperties = 0;
            if (! count (numProperties))
                return Node::unsafe;

            // The reader skips a property without a name, as corrupt.
            for (int i = 0; i < numProperties; ++i)
                if (skipString() == 0 || ! value (depth + 1))
                    return Node::unsafe;

            int numChildren = 0;
            if (! count (numChildren))
                return Node::unsafe;

            for (int i = 0; i < numChildren; ++i)
            {
                const auto child = node (depth + 1);

                if (child == Node::unsafe)
                    return Node::unsafe;

                if (child == Node::invalid)
                    break; // the reader keeps the children read so far
            }

            return Node::valid;
        }

    private:
        size_t remaining() const { return (size_t) (end - position); }
        bool atEnd() const { return position >= end; }

        void skip (size_t numBytes) { position += juce::jmin (numBytes, remaining()); }

        juce::uint8 byte()
        {
            return atEnd() ? 0 : *position++;
        }

        // Length of the zero-terminated string read, terminator excluded.
        size_t skipString()
        {
            size_t length = 0;

            while (byte() != 0)
                ++length;

            return length;
        }

        // A non-finite double never belongs in a preset, and the framework
        // converts NaN to an int when it turns the value into text.
        bool finiteDouble()
        {
            if (remaining() < 8)
            {
                skip (8);
                return true; // short read: the reader gives 0
            }

            juce::uint64 bits = 0;

            for (int i = 0; i < 8; ++i)
                bits |= (juce::uint64) byte() << (8 * i);

            double value = 0.0;
            std::memcpy (&value, &bits, sizeof (value));
            return std::isfinite (value);
        }

        // The framework's compressed integer. Refuses more than four bytes
        // (corrupt: the reader gives 0) and magnitudes that do not fit an int
        // (the reader would negate INT_MIN).
        bool compressedInt (juce::int64& result)
        {
            result = 0;
            const auto sizeByte = byte();

            if (sizeByte == 0)
                return true;

            const auto numBytes = (size_t) (sizeByte & 0x7f);

            if (numBytes > 4)
                return false;

            if (numBytes > remaining())
            {
                skip (numBytes);
                return true; // short read: the reader gives 0
            }

            juce::uint32 magnitude = 0;

            for (size_t i = 0; i < numBytes; ++i)
                magnitude |= (juce::uint32) byte() << (8 * i);

            if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
                return false;

            result = (sizeByte & 0x80) != 0 ? -(juce::int64) magnitude : (juce::int64) magnitude;
            return true;
        }

        // An element count: every element takes at least one byte, so a count
        // beyond the bytes left is corrupt (and would make the reader reserve
        // or loop over it).
        bool count (int& result)
        {
            juce::int64 n = 0;

            if (! compressedInt (n) || n < 0 || (juce::uint64) n > remaining())
                return false;

            result = (int) n;
            return true;
        }

        bool value (int depth)
        {
            if (depth > KVPresetStreamCheck::maxNestingDepth)
                return false;

            juce::int64 numBytes = 0;

            if (! compressedInt (numBytes))
                return false;

            if (numBytes <= 0)
                return true; // an empty value; the reader reads no tag

            const auto payloadBytes = (size_t) (numBytes - 1);

            switch (byte())
            {
                case 1:
                    skip (4);
                    return true; // int
                case 2:          // true
                case 3:
                    return true; // false
                case 4:
                    return finiteDouble(); // double
                case 5:
                    skip (payloadBytes);
                    return true; // string
                case 6:
                    skip (8);
                    return true; // int64
                case 8:          // binary: allocated before it is read
                    if (payloadBytes > remaining())
                        return false;
                    skip (payloadBytes);
                    return true;
                case 7: // array
                {
                    int numElements = 0;
                    if (! count (numElements))
                        return false;

                    for (int i = 0; i < numElements; ++i)
                        if (! value (depth + 1))
                            return false;

                    return true;
                }
                default:
                    skip (payloadBytes);
                    return true; // unknown tag: skipped
            }
        }

        const juce::uint8* position;
        const juce::uint8* end;
    };
}

bool KVPresetStreamCheck::isSafeToRead (const void* data, size_t size)
{
    if (size > maxPresetBytes)
        return false;

    if (Walker (data, size).node (0) == Walker::Node::unsafe)
        return false;

    // The parameter state takes each child's "value" as a float; a value that
    // is not a number (a NaN double, or a string such as "nan") would pass
    // its range clamp and reach the audio stages.
    const auto tree = juce::ValueTree::readFromData (data, size);

    for (const auto& child : tree)
        if (const auto* v = child.getPropertyPointer (KVParameterTree::valueProperty))
            if (std::isnan ((float) *v))
                return false;

    return true;
}
