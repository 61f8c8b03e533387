#include "dsp/AudioFilter.h"
#include "dsp/BiasTilt.h"
#include "dsp/Compressor.h"
#include "dsp/KVLimiter.h"

#include "BenchSupport.h"

// The tape model's building blocks at 48 kHz in stereo blocks of 512; the
// "realtime" counter is seconds of audio per second of CPU.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    juce::AudioBuffer<float> noiseBlock (float amplitude) { return kvbench::noiseBlock (blockSize, amplitude); }
    void countRealTime (benchmark::State& state) { kvbench::reportRealTime (state, blockSize, sampleRate); }

    // The input is refreshed from a copy each block so levels stay as given.
    template <typename Process>
    void runBlocks (benchmark::State& state, float amplitude, Process&& process)
    {
        const auto source = noiseBlock (amplitude);
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        countRealTime (state);
    }
}

static void CompressorBlock (benchmark::State& state)
{
    Compressor compressor;
    compressor.setAttack (0.00001);
    compressor.setRelease (0.1);
    compressor.setRatio (4.0f);
    compressor.setThreshold (-7.94f);
    compressor.setMakeup (1.9f);
    compressor.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    const std::vector<float> mix (blockSize, 0.8f);

    runBlocks (state, state.range (0) / 100.0f, [&] (auto& buffer) { compressor.process (buffer, mix.data()); });
}
BENCHMARK (CompressorBlock)->Arg (10)->Arg (100);

// The tape model's bias tilt: both shelves redesigned per 32-sample chunk
// while "Bias" glides (argument 1), or once per block while it stands still (0).
static void BiasTiltBlock (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    BiasTilt tilt;
    tilt.setBias (0.3f);
    tilt.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    int blocks = 0;

    runBlocks (state, 0.5f, [&] (auto& buffer) {
        // A new target every block keeps the 1000-sample glide going.
        if (moving)
            tilt.setBias (++blocks % 2 == 0 ? 0.3f : 0.7f);

        tilt.process (buffer);
    });
}
BENCHMARK (BiasTiltBlock)->Arg (0)->Arg (1);

static void ShelfDesign (benchmark::State& state)
{
    double gain = -6.0;

    for (auto _ : state)
    {
        AudioFilter::BiquadParam p;
        AudioFilter::ParametricCreator::createMZTiStage (p, 250.0, gain, sampleRate, AudioFilter::FilterType::LowShelf);
        benchmark::DoNotOptimize (p);
        gain = gain < 6.0 ? gain + 0.001 : -6.0;
    }
}
BENCHMARK (ShelfDesign);

static void LimiterBlock (benchmark::State& state)
{
    KVLimiter limiter;
    limiter.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    runBlocks (state, state.range (0) / 100.0f, [&] (auto& buffer) { limiter.process (buffer); });
}
BENCHMARK (LimiterBlock)->Arg (10)->Arg (200);

// Reference: the copy that every benchmark above includes.
static void CopyOnly (benchmark::State& state)
{
    runBlocks (state, 0.5f, [] (auto&) {});
}
BENCHMARK (CopyOnly);
