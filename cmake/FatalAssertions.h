// Forced into every C++ unit of a build configured with KV_FATAL_ASSERTIONS.
// Without a debugger JUCE only logs a failed jassert (a leaked object too) and
// goes on; here the process stops, so that no test can pass over it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

inline void kvAssertionFailed (const char* file, int line) noexcept
{
    std::fprintf (stderr, "JUCE Assertion failure in %s:%d\n", file, line);

    // The framework's own assertions that fire whatever a plug-in does: they
    // are logged, and the framework copes as its comments say.
    static constexpr struct
    {
        const char* file;
        int line;
    } known[] {
        // The LV2 wrapper wants parameter IDs that are valid Turtle names and
        // writes '_' for other characters; ours hold spaces and never change.
        { "/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp", 132 },
        // On Linux a VST3 plug-in restarts its component (a latency change)
        // from its own message thread; the framework's VST3 host asserts.
        { "/juce_audio_processors/format_types/juce_VST3PluginFormat.cpp", 3635 },
    };

    for (const auto& k : known)
        if (line == k.line && std::strstr (file, k.file) != nullptr)
            return;

    std::abort();
}

#define JUCE_LOG_CURRENT_ASSERTION kvAssertionFailed (__FILE__, __LINE__);
