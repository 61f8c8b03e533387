#pragma once

#include <juce_core/juce_core.h>

// A file opened for reading only if it is a regular file (or a link to one).
// Opening a FIFO waits for a writer and reading a device may never end, so
// anything else is refused at once: the type is checked before opening, and
// again on the open descriptor in case the name was replaced in between.
class KVRegularFile
{
public:
    // The path's bytes as the system takes them (not necessarily UTF-8).
    explicit KVRegularFile (const char* path);
    explicit KVRegularFile (const juce::File& file);
    ~KVRegularFile();

    bool isOpen() const noexcept { return descriptor >= 0; }
    int getDescriptor() const noexcept { return descriptor; }
    juce::int64 getSize() const noexcept { return size; }

    // Reads from the current position until the end or maxBytes, whichever
    // comes first.
    juce::MemoryBlock readAtMost (size_t maxBytes) const;

    // Nothing at the path (or a link to nothing).
    bool isMissing() const noexcept { return missing; }

    // Why it is not open, for "cannot read PATH: <problem>": "permission
    // denied", "is a folder", "is a FIFO, not a regular file"...
    const juce::String& getProblem() const noexcept { return problem; }

    // The system's words for an errno value, to follow a colon ("no space
    // left on device").
    static juce::String describeError (int error);

    // What a file of this stat type is, when it is not a regular file ("is a
    // folder"); empty for a regular file.
    static juce::String describeType (unsigned int mode);

private:
    int descriptor = -1;
    juce::int64 size = 0;
    bool missing = false;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE (KVRegularFile)
};
