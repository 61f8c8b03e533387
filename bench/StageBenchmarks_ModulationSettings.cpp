#include "BenchSupport.h"

#include "dsp/KVAzimuth.h"
#include "dsp/KVGlitchPitch.h"
#include "dsp/KVVoltageProblem.h"

// The modulation stages as the processor runs them, at their defaults and at
// the "every control" settings, in 64- and 512-sample blocks at 48 kHz, past
// their first glides. Every timed block goes through timedBlock, so an
// instruction count can be taken of the timed blocks alone
// (valgrind --tool=callgrind --toggle-collect='*timedBlock*').
namespace
{
    constexpr double benchRate = 48000.0;

    // Not inlined, and not a tail call, so that it frames the block.
    template <typename Stage>
    __attribute__ ((noinline)) void timedBlock (Stage& stage, juce::AudioBuffer<float>& buffer)
    {
        stage.processBlock (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // The "every control" values of these stages; false leaves the defaults.
    void configure (KVAzimuth& stage, int blockSize, bool everyControl)
    {
        stage.prepareToPlay (benchRate, blockSize);
        stage.setAzimuthX (everyControl ? 0.6f : 0.0f);
        stage.setAzimuthY (everyControl ? 0.7f : 0.5f);
        stage.snapToTargets();
    }

    void configure (KVVoltageProblem& stage, int blockSize, bool everyControl)
    {
        stage.setDepth (everyControl ? 0.6f : 0.0f);
        stage.setRate (everyControl ? 0.5f : 0.0f);
        stage.setJitter (everyControl ? 0.6f : 0.0f);
        stage.prepareToPlay (benchRate, blockSize);
    }

    void configure (KVGlitchPitch& stage, int blockSize, bool everyControl)
    {
        stage.setFeedback (everyControl ? 0.5f : 0.0f);
        stage.prepareToPlay (benchRate, blockSize);
        stage.setDelayTime (everyControl ? 0.4f : 0.0f);
        stage.snapToTargets();
    }

    template <typename Stage>
    void modulationStage (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        Stage stage;
        configure (stage, blockSize, state.range (1) != 0);

        const auto input = kvbench::noiseBlock (blockSize, 0.3f, 7);
        auto buffer = input;

        // Past the first glides of the random modulation and the delay head.
        for (int done = 0; done < (int) benchRate; done += blockSize)
        {
            buffer.makeCopyOf (input, true);
            stage.processBlock (buffer);
        }

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            timedBlock (stage, buffer);
        }

        kvbench::reportRealTime (state, blockSize, benchRate);
    }
}

BENCHMARK_TEMPLATE (modulationStage, KVAzimuth)->Name ("Azimuth")->ArgNames ({ "block", "everyControl" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
BENCHMARK_TEMPLATE (modulationStage, KVVoltageProblem)->Name ("VoltageProblem")->ArgNames ({ "block", "everyControl" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
BENCHMARK_TEMPLATE (modulationStage, KVGlitchPitch)->Name ("GlitchPitch")->ArgNames ({ "block", "everyControl" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
