#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>

namespace KVRender
{
    // A WAV file written next to its target and moved onto it only when
    // complete. Every write, the final flush and the close are checked, and
    // until moveIntoPlace() succeeds the target is left as it was.
    //
    // A target that is a symbolic link is written through: the file it leads
    // to is replaced, the link stays. An existing file keeps its permissions.
    //
    // The temporary file is removed however the run ends: on return, and on
    // every signal that ends the process and can be caught (an interrupt, a
    // kill, a closed terminal or pipe, a CPU or file size limit...), after
    // which the process still ends by that signal, as the shell expects. The
    // handler only unlinks a path prepared beforehand and raises the signal
    // again, both async-signal-safe. Only signals at their default action are
    // taken over: an ignored one (a background job's SIGINT) stays ignored,
    // and one with a handler (a sanitizer's) keeps it. One at a time per
    // process.
    class TemporaryOutput
    {
    public:
        explicit TemporaryOutput (const juce::File& target);
        ~TemporaryOutput();

        // A stereo WAV writer into the temporary file. The writer must be
        // gone before moveIntoPlace(): its last act completes the header.
        juce::Result createWriter (double sampleRate, int bitsPerSample,
                                   std::unique_ptr<juce::AudioFormatWriter>& writer);

        // Why writing failed, once the writer has said it did.
        juce::Result getWriteFailure() const;

        juce::Result moveIntoPlace();

        juce::File getTemporaryFile() const { return temporary; }

        // The file that is replaced: the target, or where its links lead.
        juce::File getDestination() const { return destination; }

    private:
        class CheckedStream;

        void installHandlers();
        void removeHandlers();
        juce::Result failure (const juce::String& doing, int error) const;
        static void removeAndRaise (int signal);

        juce::File target, destination, temporary;
        int descriptor = -1;
        int writeError = 0; // the first errno of a failed write
        bool moved = false;

        static inline char pathToRemove[4096] {};
        static constexpr int maxSignals = NSIG;
        struct sigaction previous[maxSignals]
        {};
        bool installed[maxSignals] {};

        JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
    };
}
