#include "dsp/TapeSaturation.h"

#include "BenchSupport.h"

// The one-off cost of "Dirt" leaving 0 after a long rest: the timed block is
// the one that wakes the shaped path (running its filters over the whole
// record) and then processes its own samples awake. Compare its time with
// an awake block of TapeSectionSaturation.
static void TapeSaturationWake (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    TapeSaturation section;
    section.setDirt (0.8f);
    section.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    const auto input = kvbench::noiseBlock (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto blocksAsleep = 1 + (int) std::ceil (TapeSaturation::recordSeconds * sampleRate / blockSize);

    for (auto _ : state)
    {
        state.PauseTiming();
        section.setDirt (0.0f);

        for (int i = 0; i <= blocksAsleep; ++i)
        {
            buffer.makeCopyOf (input, true);
            section.process (buffer);
        }

        section.setDirt (0.8f);
        buffer.makeCopyOf (input, true);
        state.ResumeTiming();

        section.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

BENCHMARK (TapeSaturationWake)->ArgNames ({ "rate", "block" })->ArgsProduct ({ { 48000, 96000 }, { 512, 64 } })->Unit (benchmark::kMicrosecond);
