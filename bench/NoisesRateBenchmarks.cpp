#include "dsp/KVNoises.h"

#include "BenchSupport.h"

// The noise stage with one hiss loop and the bad cable sounding, at the rates
// and block sizes of the whole-processor cases: the resampler's cost depends
// on the rate (none at 44.1 kHz, up-sampling above it) and the per-block
// overhead shows in 64-sample blocks. Reports "realtime".
namespace
{
    void NoisesAtRate (benchmark::State& state)
    {
        const auto rate = (double) state.range (0);
        const auto block = (int) state.range (1);

        KVNoises noises;
        noises.prepareToPlay (rate, block);
        noises.setPlaying (true);
        noises.setNoise (1, 1.0f);
        noises.setBadCable (1.0f);

        juce::AudioBuffer<float> buffer (2, block);

        for (auto _ : state)
        {
            buffer.clear();
            noises.processBlock (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        kvbench::reportRealTime (state, block, rate);
    }
}

BENCHMARK (NoisesAtRate)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 } });
