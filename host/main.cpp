/*
 * Runs the offline renderer from the command line. The arguments become JUCE strings and are
 * parsed into options. Then either help is printed, a command set by the parser is run, or the
 * render runs with a progress callback and its report is printed. A bad command line exits with 2
 * and any later failure with 1; success gives 0 only if the standard output took everything
 * written to it.
 */
#include "host/KVRender.h"
#include "host/KVRenderOptions.h"

#include <iostream>

namespace
{
    juce::String decibels (float gain)
    {
        // The level is shown with one decimal and -200 dB as its floor; a zero or negative gain
        // prints "-inf dBFS" instead.
        return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain, -200.0f), 1) + " dBFS" : "-inf dBFS";
    }

    // The exit status of a command line that is wrong, and of a run that failed.
    constexpr int usageError = 2;
    constexpr int runFailed = 1;

    int failWith (const juce::String& message, int code)
    {
        std::cerr << "kalvorine-render: error: " << message << std::endl;
        return code;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    KVRender::Options options;

    if (auto parsed = KVRender::parseArguments (args, options); parsed.failed())
        return failWith (parsed.getErrorMessage(), usageError);

    if (options.showHelp)
    {
        std::cout << KVRender::usage() << std::flush;
        return std::cout ? 0 : failWith ("cannot write to the standard output", runFailed);
    }

    if (options.command)
    {
        const auto result = options.command();
        return result.wasOk() ? 0 : failWith (result.getErrorMessage(), runFailed);
    }

    // Progress only where it helps: files of more than half a minute.
    constexpr double progressAboveSeconds = 30.0;
    auto shownPercent = -1;

    KVRender::Report report;
    const auto result = KVRender::render (options, report, [&] (juce::int64 done, juce::int64 total) {
        // Short files show no progress: at 48000 Hz, any total under 1440000 samples is skipped.
        if ((double) total < progressAboveSeconds * report.sampleRate)
            return;

        // Integer division rounds down to tens: 37 of 100 samples done gives 10*37/100 = 3, shown
        // as 30%, so the line changes at most eleven times.
        const auto percent = (int) (10 * done / total) * 10;

        if (percent != shownPercent)
        {
            shownPercent = percent;
            // On completion the line is blanked and the cursor returned, so the report starts on a
            // clean line.
            std::cerr << "\r  " << percent << "%" << (done == total ? "\r      \r" : "") << std::flush;
        }
    });

    if (result.failed())
    {
        // Erases a percentage left on the line; -1 means nothing was shown, and 100 was already
        // erased.
        if (shownPercent >= 0 && shownPercent < 100)
            std::cerr << "\r      \r";

        return failWith (result.getErrorMessage(), runFailed);
    }

    // For example, 96000 samples at 48000 Hz print as 2.00 s.
    const auto seconds = (double) report.numSamples / report.sampleRate;
    std::cout << "wrote " << options.output.getFullPathName() << ": " << report.numChannels << " channels, "
              << report.sampleRate << " Hz, " << report.bitsPerSample << " bit, " << juce::String (seconds, 2) << " s\n"
              << "latency: " << report.latencySamples << " samples ("
              << juce::String (1000.0 * report.latencySamples / report.sampleRate, 2) << " ms), compensated\n"
              << "peak: L " << decibels (report.peak[0]) << ", R " << decibels (report.peak[1]) << "\n"
              << "RMS:  L " << decibels (report.rms[0]) << ", R " << decibels (report.rms[1]) << std::endl;

    // The output is in place; a report that was lost still fails the run.
    return std::cout ? 0 : failWith ("cannot write the report to the standard output", runFailed);
}
