/*
 * Opens a path read-only only when stat on the name and then fstat on the open descriptor both
 * report a regular file; otherwise it records a short reason and whether nothing exists there.
 */
#include "KVRegularFile.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KVRegularFile::KVRegularFile (const char* path)
{
    struct stat info;

    if (::stat (path, &info) != 0)
    {
        // Only ENOENT counts as missing; any other stat failure keeps the system's own words.
        missing = errno == ENOENT;
        problem = missing ? "does not exist" : describeError (errno);
        return;
    }

    if (problem = describeType (info.st_mode); problem.isNotEmpty())
        return;

    // O_NONBLOCK: should the name now be a FIFO, the open does not wait.
    const auto fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
    {
        problem = describeError (errno);
        return;
    }

    // The name may have changed since the stat, so the type is checked again on what was actually
    // opened.
    if (::fstat (fd, &info) != 0)
        problem = describeError (errno);
    else
        problem = describeType (info.st_mode);

    // The descriptor is stored only on success, so a failure here must close it itself.
    if (problem.isNotEmpty())
    {
        ::close (fd);
        return;
    }

    descriptor = fd;
    size = (juce::int64) info.st_size;
}

KVRegularFile::KVRegularFile (const juce::File& file) : KVRegularFile (file.getFullPathName().toRawUTF8()) {}

KVRegularFile::~KVRegularFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::MemoryBlock KVRegularFile::readAtMost (size_t maxBytes) const
{
    juce::MemoryBlock data (maxBytes);
    size_t got = 0;

    // EINTR retries; end of file or any other error stops with the bytes got so far, and a file
    // that is not open gives an empty block.
    while (isOpen() && got < maxBytes)
    {
        const auto done = ::read (descriptor, static_cast<char*> (data.getData()) + got, maxBytes - got);

        if (done > 0)
            got += (size_t) done;
        else if (done == 0 || errno != EINTR)
            break;
    }

    data.setSize (got);
    return data;
}

juce::String KVRegularFile::describeError (int error)
{
    const juce::String text (std::strerror (error));
    return text.substring (0, 1).toLowerCase() + text.substring (1);
}

juce::String KVRegularFile::describeType (unsigned int mode)
{
    if (S_ISREG (mode))
        return {};

    if (S_ISDIR (mode))
        return "is a folder";

    if (S_ISFIFO (mode))
        return "is a FIFO, not a regular file";

    if (S_ISSOCK (mode))
        return "is a socket, not a regular file";

    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "is a device, not a regular file";

    return "is not a regular file";
}

#endif
