#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <iterator>

namespace KVRender
{
    // A WAV file written next to its target and moved into place when
    // complete, removed however the run ends: on return, and on an interrupt
    // (Ctrl-C, kill, a closed terminal), after which the process still ends by
    // that signal, as the shell expects. The handler only unlinks a path
    // prepared beforehand and raises the signal again, both async-signal-safe.
    // One at a time per process; signals that were ignored (a background job's
    // SIGINT) stay ignored.
    class TemporaryOutput
    {
    public:
        explicit TemporaryOutput (const juce::File& target);
        ~TemporaryOutput();

        // A stereo WAV writer into the temporary file. The writer must be
        // gone before moveIntoPlace(): its last act completes the header.
        juce::Result createWriter (double sampleRate, int bitsPerSample,
                                   std::unique_ptr<juce::AudioFormatWriter>& writer);

        juce::Result moveIntoPlace();

        juce::File getTemporaryFile() const { return file.getFile(); }

    private:
        static void removeAndRaise (int signal);

        juce::TemporaryFile file;

        static constexpr int signals[] = { SIGINT, SIGTERM, SIGHUP };
        static inline char pathToRemove[4096] {};
        struct sigaction previous[std::size (signals)] {};
        bool installed[std::size (signals)] {};

        JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
    };
}
