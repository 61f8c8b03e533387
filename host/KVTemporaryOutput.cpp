#include "KVTemporaryOutput.h"

#include <cstring>

#include <unistd.h>

namespace KVRender
{
    TemporaryOutput::TemporaryOutput (const juce::File& target) : file (target)
    {
        const auto path = file.getFile().getFullPathName();
        const auto bytes = path.getNumBytesAsUTF8();
        jassert (pathToRemove[0] == 0);

        if (bytes >= sizeof (pathToRemove))
            return;

        std::memcpy (pathToRemove, path.toRawUTF8(), bytes + 1);

        for (size_t i = 0; i < std::size (signals); ++i)
        {
            struct sigaction action
            {};
            action.sa_handler = removeAndRaise;
            sigemptyset (&action.sa_mask);
            action.sa_flags = (int) SA_RESETHAND;

            installed[i] = ::sigaction (signals[i], nullptr, &previous[i]) == 0
                           && previous[i].sa_handler != SIG_IGN
                           && ::sigaction (signals[i], &action, nullptr) == 0;
        }
    }

    TemporaryOutput::~TemporaryOutput()
    {
        file.deleteTemporaryFile();

        for (size_t i = 0; i < std::size (signals); ++i)
            if (installed[i])
                ::sigaction (signals[i], &previous[i], nullptr);

        pathToRemove[0] = 0;
    }

    void TemporaryOutput::removeAndRaise (int signal)
    {
        ::unlink (pathToRemove);
        ::raise (signal); // the default action, restored on entry, ends the process
    }

    juce::Result TemporaryOutput::createWriter (double sampleRate, int bitsPerSample,
                                                std::unique_ptr<juce::AudioFormatWriter>& writer)
    {
        auto stream = file.getFile().createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            return juce::Result::fail ("cannot write to " + file.getTargetFile().getParentDirectory().getFullPathName());

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, bitsPerSample, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("cannot write a " + juce::String (bitsPerSample) + "-bit WAV file at "
                                       + juce::String (sampleRate) + " Hz");

        stream.release(); // the writer owns it now
        return juce::Result::ok();
    }

    juce::Result TemporaryOutput::moveIntoPlace()
    {
        if (! file.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot move the result into place at " + file.getTargetFile().getFullPathName());

        return juce::Result::ok();
    }
}
