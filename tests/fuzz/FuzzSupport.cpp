/*
 * Gives the fuzzers one processor for the whole run and the check they make after each input.
 * createProcessor must be called before anything else: it points HOME at a fresh temporary folder,
 * starts the framework and builds the processor, and file-level pointers hold both until the
 * process ends.
 */
#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    // Kept reachable so the leak check at exit stays quiet.
    juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;
    KVProcessor* processor = nullptr;
}

namespace kvfuzz
{
    KVProcessor& createProcessor()
    {
        // The preset manager scans the user preset folder.
        auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getNonexistentChildFile ("kalvorine-fuzz-home", "", false);
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        // The framework is set up before the processor is constructed.
        juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
        processor = new KVProcessor();
        return *processor;
    }

    void fail (const char* why)
    {
        std::fprintf (stderr, "fuzz check failed: %s\n", why);
        std::abort();
    }

    std::vector<float> checkedParameterValues (KVProcessor& p)
    {
        std::vector<float> values;

        for (auto* parameter : p.getParameters())
        {
            const auto value = parameter->getValue();

            // NaN fails every comparison, so the range test alone would pass it; isfinite catches
            // NaN and the infinities.
            if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
                fail ("a parameter is not finite or out of range");

            values.push_back (value);
        }

        return values;
    }
}
