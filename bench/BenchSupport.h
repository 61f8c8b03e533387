#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace kvbench
{
    // Stereo white noise, uniform in [-amplitude, amplitude), the same on every run.
    inline juce::AudioBuffer<float> noiseBlock (int numSamples, float amplitude, int seed = 42)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::Random random (seed);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

        return buffer;
    }

    // The "realtime" counter: seconds of audio processed per CPU second.
    inline void reportRealTime (benchmark::State& state, int samplesPerIteration, double sampleRate)
    {
        state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * samplesPerIteration / sampleRate,
                                                         benchmark::Counter::kIsRate);
    }
}
