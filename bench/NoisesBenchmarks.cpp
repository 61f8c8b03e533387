#include "dsp/KVNoises.h"

#include "BenchSupport.h"

// Each benchmark reports "realtime": seconds of audio processed per CPU second.
namespace
{
    constexpr double noisesSampleRate = 48000.0;
    constexpr int noisesBlockSize = 512;

    enum class NoiseLoad
    {
        silent,     // "Noise" and "Bad cable" at 0: nothing is decoded
        playing,    // one hiss loop and the bad cable
        crossFading // a type change every block: two hiss loops and the bad cable
    };

    void runNoises (benchmark::State& state, NoiseLoad load)
    {
        KVNoises noises;
        noises.prepareToPlay (noisesSampleRate, noisesBlockSize);
        noises.setPlaying (true);

        if (load != NoiseLoad::silent)
        {
            noises.setNoise (1, 1.0f);
            noises.setBadCable (1.0f);
        }

        juce::AudioBuffer<float> buffer (2, noisesBlockSize);
        int type = 0;

        for (auto _ : state)
        {
            buffer.clear();

            if (load == NoiseLoad::crossFading)
                noises.setNoise (type++ % 3, 1.0f);

            noises.processBlock (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        kvbench::reportRealTime (state, noisesBlockSize, noisesSampleRate);
    }

    void NoisesSilent (benchmark::State& state) { runNoises (state, NoiseLoad::silent); }
    void NoisesPlaying (benchmark::State& state) { runNoises (state, NoiseLoad::playing); }
    void NoisesCrossFading (benchmark::State& state) { runNoises (state, NoiseLoad::crossFading); }
}

BENCHMARK (NoisesSilent);
BENCHMARK (NoisesPlaying);
BENCHMARK (NoisesCrossFading);
