#include "dsp/AgeSection.h"
#include "dsp/Delay.h"
#include "dsp/KVLimiter.h"

#include "BenchSupport.h"

// Stages of the tape model's end at their defaults, at 48 kHz in stereo
// blocks of 64 and 512 samples: what each block costs beyond its samples.
// The input is refreshed from a copy each block (as in the other block
// benchmarks); the "realtime" counter is seconds of audio per second of CPU.
namespace
{
    constexpr double sampleRate = 48000.0;

    template <typename Stage>
    void runStage (benchmark::State& state, Stage& stage)
    {
        const auto blockSize = (int) state.range (0);
        stage.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        const auto source = kvbench::noiseBlock (blockSize, 0.3f);
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);

            if constexpr (std::is_same_v<Stage, Delay>)
            {
                juce::dsp::AudioBlock<float> block (buffer);
                stage.process (juce::dsp::ProcessContextReplacing<float> (block));
            }
            else
            {
                stage.process (buffer);
            }

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        kvbench::reportRealTime (state, blockSize, sampleRate);
    }
}

static void LookAheadDelayAtBlock (benchmark::State& state)
{
    Delay delay (0.003f);
    runStage (state, delay);
}
BENCHMARK (LookAheadDelayAtBlock)->ArgName ("block")->Arg (64)->Arg (512);

static void LimiterAtBlock (benchmark::State& state)
{
    KVLimiter limiter;
    runStage (state, limiter);
}
BENCHMARK (LimiterAtBlock)->ArgName ("block")->Arg (64)->Arg (512);

// "Age" 0: the peak rests.
static void AgeSectionAtBlock (benchmark::State& state)
{
    AgeSection age;
    runStage (state, age);
}
BENCHMARK (AgeSectionAtBlock)->ArgName ("block")->Arg (64)->Arg (512);
