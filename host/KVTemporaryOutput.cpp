/*
 * Writes the rendered WAV into a uniquely named temporary file beside the destination. Only when
 * every write succeeded is it renamed over the destination, so the output path holds either its
 * old content or a complete new file. createWriter resolves the target, opens the temporary file
 * with O_EXCL and gives the WAV writer a CheckedStream that records the first write error in the
 * shared writeError field. moveIntoPlace checks that field, copies the old file's permissions,
 * syncs, closes and renames. While the temporary file exists, handlers on the process-ending
 * signals unlink it and re-raise the signal; the destructor removes an unmoved file and restores
 * those handlers. The writer must be destroyed before moveIntoPlace so that its final header and
 * the stream's last buffered bytes are written and their errors counted.
 */
#include "KVTemporaryOutput.h"

#include "presets/KVRegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KVRender
{
    namespace
    {
        // Every signal whose default action ends the process and that a
        // handler can catch (not SIGKILL or SIGSTOP).
        juce::Array<int> endingSignals()
        {
            // Signals from the standard set that a handler can catch. The conditional additions
            // below exist only on some systems.
            juce::Array<int> signals { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1,
                                       SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                       SIGPROF, SIGSYS };
#ifdef SIGPOLL
            signals.add (SIGPOLL);
#endif
#ifdef SIGSTKFLT
            signals.add (SIGSTKFLT);
#endif
#ifdef SIGPWR
            signals.add (SIGPWR);
#endif
#ifdef SIGRTMIN
            // Adds every real-time signal in the range the system reports.
            for (auto s = SIGRTMIN; s <= SIGRTMAX; ++s)
                signals.add (s);
#endif
            return signals;
        }

        // Symbolic links are followed as the system follows them (at most 40).
        constexpr int maxLinks = 40;
    }

    //==============================================================================
    // The writer's stream into the temporary file: buffered, and it keeps the
    // first error of any write, so none is lost in the writer's unchecked
    // calls (its header, its last flush).
    class TemporaryOutput::CheckedStream : public juce::OutputStream
    {
    public:
        // error refers to the owner's writeError, so failures are visible to TemporaryOutput after
        // the writer has gone.
        CheckedStream (int fd, int& firstError) : descriptor (fd), error (firstError) {}
        // The writer deletes the stream, and the last buffered bytes reach the file here, with any
        // error recorded.
        ~CheckedStream() override { flushBuffer(); }

        void flush() override { flushBuffer(); }

        juce::int64 getPosition() override { return position; }

        // Says it moved even when writing or seeking failed: the failure is
        // kept, and the writer takes a refusal to seek for a stream that cannot.
        bool setPosition (juce::int64 newPosition) override
        {
            // Buffered bytes are written before the seek, so they land at the old position. If
            // that flush failed, no seek happens, and the recorded error fails the run later.
            if (flushBuffer() && ::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
                error = errno;

            position = newPosition;
            return true;
        }

        bool write (const void* data, size_t numBytes) override
        {
            // After the first error, every write is refused.
            if (error != 0)
                return false;

            // If the new bytes do not fit beside the buffered ones, the buffer is emptied first:
            // 60000 buffered plus 10000 new exceeds 65536, so the 60000 are written and the 10000
            // buffered.
            if (buffered + numBytes > capacity && ! flushBuffer())
                return false;

            // A write of 65536 bytes or more goes straight to the file. The buffer is always empty
            // by then, since any buffered bytes forced the flush above, so byte order is kept.
            if (numBytes >= capacity)
            {
                if (! writeAll (data, numBytes))
                    return false;
            }
            else
            {
                std::memcpy (buffer + buffered, data, numBytes);
                buffered += numBytes;
            }

            position += (juce::int64) numBytes;
            return true;
        }

    private:
        bool flushBuffer()
        {
            // The buffer is cleared even on failure, because the error stays recorded and blocks
            // later writes.
            const auto ok = writeAll (buffer, buffered);
            buffered = 0;
            return ok;
        }

        bool writeAll (const void* data, size_t numBytes)
        {
            auto* bytes = static_cast<const char*> (data);

            // Partial writes continue from where they stopped, and EINTR retries.
            while (numBytes > 0 && error == 0)
            {
                const auto done = ::write (descriptor, bytes, numBytes);

                if (done > 0)
                {
                    bytes += done;
                    numBytes -= (size_t) done;
                }
                else if (done == 0 || errno != EINTR)
                {
                    // A write that returns 0 is recorded as EIO, so the loop cannot spin.
                    error = done == 0 ? EIO : errno;
                }
            }

            return error == 0;
        }

        static constexpr size_t capacity = 1 << 16;
        const int descriptor;
        int& error;
        juce::HeapBlock<char> buffer { capacity };
        size_t buffered = 0;
        juce::int64 position = 0;
    };

    //==============================================================================
    TemporaryOutput::TemporaryOutput (const juce::File& targetFile) : target (targetFile), destination (targetFile)
    {
        // Follows up to 40 links, so the rename replaces the file a link points to rather than the
        // link itself; target keeps the given name for messages. A chain still longer than that is
        // refused with ELOOP in createWriter.
        for (int links = 0; links < maxLinks && destination.isSymbolicLink(); ++links)
            destination = destination.getLinkedTarget();
    }

    TemporaryOutput::~TemporaryOutput()
    {
        // Still open only if moveIntoPlace did not finish.
        if (descriptor >= 0)
            ::close (descriptor);

        // An unmoved temporary file is removed before the handlers go, so a signal arriving until
        // then still finds its path.
        if (temporary != juce::File() && ! moved)
            ::unlink (temporary.getFullPathName().toRawUTF8());

        removeHandlers();
    }

    juce::Result TemporaryOutput::createWriter (double sampleRate, int bitsPerSample,
                                                std::unique_ptr<juce::AudioFormatWriter>& writer)
    {
        // Meant to be called once per object.
        jassert (descriptor < 0);
        const auto folder = destination.getParentDirectory();

        if (destination.isSymbolicLink())
            return failure ("cannot write", ELOOP);

        if (! folder.isDirectory())
            return juce::Result::fail ("output folder does not exist: " + folder.getFullPathName());

        struct stat info;

        // An existing destination must be a regular file; a folder or a device is refused before
        // anything is created.
        if (::stat (destination.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " + KVRegularFile::describeType (info.st_mode));

        // The handlers are in place before the file exists, so there is no
        // moment when a signal would leave it behind.
        for (int attempt = 0; descriptor < 0; ++attempt)
        {
            // The name is the destination's stem, "_temp", a random hex number and the same
            // extension, placed in the same folder so the later rename stays within one file
            // system.
            const auto candidate = folder.getChildFile (destination.getFileNameWithoutExtension() + "_temp"
                                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                                        + destination.getFileExtension());
            const auto path = candidate.getFullPathName();

            // The handler cannot allocate, so the path must fit, with its terminating NUL, in the
            // fixed pathToRemove buffer.
            if ((size_t) path.getNumBytesAsUTF8() >= sizeof (pathToRemove))
                return failure ("cannot write", ENAMETOOLONG);

            // The path is stored before handlers can run. installHandlers skips signals that are
            // already installed, so retries do not stack handlers.
            std::memcpy (pathToRemove, path.toRawUTF8(), path.getNumBytesAsUTF8() + 1);
            installHandlers();

            // O_EXCL never opens an existing file. EEXIST draws a new name, for at most 101
            // attempts (0 to 100).
            descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (descriptor >= 0)
            {
                temporary = candidate;
            }
            else if (errno != EEXIST || attempt == 100)
            {
                // errno is saved because restoring the handlers may change it.
                const auto error = errno;
                removeHandlers();
                return juce::Result::fail ("cannot create a file in " + folder.getFullPathName() + ": "
                                           + KVRegularFile::describeError (error));
            }
        }

        auto stream = std::make_unique<CheckedStream> (descriptor, writeError);
        juce::WavAudioFormat wav;
        // Always two channels, with no metadata and quality index 0.
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, bitsPerSample, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("cannot write a " + juce::String (bitsPerSample) + "-bit WAV file at "
                                       + juce::String (sampleRate) + " Hz");

        // Released only on success; on failure the unique_ptr still owns the stream and deletes
        // it.
        stream.release(); // the writer owns it now
        // Writing the header may already have failed.
        return writeError == 0 ? juce::Result::ok() : getWriteFailure();
    }

    juce::Result TemporaryOutput::getWriteFailure() const
    {
        // Falls back to EIO when no error code was recorded.
        return failure ("cannot write", writeError != 0 ? writeError : EIO);
    }

    juce::Result TemporaryOutput::moveIntoPlace()
    {
        jassert (descriptor >= 0);

        if (writeError != 0)
            return getWriteFailure();

        // The replaced file's permissions, whatever the umask would give.
        struct stat info;

        // Takes over the mode bits of an existing regular file. With none, the mode that open gave
        // from 0666 and the umask stays.
        if (::stat (destination.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
            && ::fchmod (descriptor, info.st_mode & 0777) != 0)
            return failure ("cannot write", errno);

        // On the disk before it takes the old file's place: after a crash,
        // the old file or the whole new one, never a part.
        if (::fsync (descriptor) != 0)
            return failure ("cannot write", errno);

        // A close error can report a failed delayed write. The descriptor is cleared first so the
        // destructor does not close it again.
        const auto closed = ::close (descriptor);
        descriptor = -1;

        if (closed != 0)
            return failure ("cannot write", errno);

        // A failed rename leaves the temporary file, and the destructor removes it because moved
        // stays false.
        if (::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
            return failure ("cannot replace", errno);

        moved = true;
        return juce::Result::ok();
    }

    juce::Result TemporaryOutput::failure (const juce::String& doing, int error) const
    {
        // Messages name the path as given, not the resolved destination.
        return juce::Result::fail (doing + " " + target.getFullPathName() + ": " + KVRegularFile::describeError (error));
    }

    //==============================================================================
    void TemporaryOutput::installHandlers()
    {
        for (auto signal : endingSignals())
        {
            // Numbers past the saved-action arrays are skipped.
            if (signal >= maxSignals || installed[signal])
                continue;

            struct sigaction action
            {};
            // All signals are blocked while the handler runs. SA_RESETHAND restores the default
            // action on entry, so the raise in the handler ends the process.
            action.sa_handler = removeAndRaise;
            sigfillset (&action.sa_mask);
            action.sa_flags = (int) SA_RESETHAND;

            // Only signals still at their default action are taken over, so a handler installed
            // elsewhere keeps working. The old action is saved for removeHandlers.
            installed[signal] = ::sigaction (signal, nullptr, &previous[signal]) == 0
                                && previous[signal].sa_handler == SIG_DFL
                                && ::sigaction (signal, &action, nullptr) == 0;
        }
    }

    void TemporaryOutput::removeHandlers()
    {
        // Restores each saved action and forgets it, so a second call does nothing.
        for (int signal = 0; signal < maxSignals; ++signal)
        {
            if (installed[signal])
                ::sigaction (signal, &previous[signal], nullptr);

            installed[signal] = false;
        }

        pathToRemove[0] = 0;
    }

    // Calls only unlink and raise, both of which POSIX lets a signal handler use.
    void TemporaryOutput::removeAndRaise (int signal)
    {
        ::unlink (pathToRemove);
        ::raise (signal); // the default action, restored on entry, ends the process
    }
}
