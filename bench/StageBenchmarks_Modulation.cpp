/*
 * Times the three modulation stages, Azimuth, VoltageProblem and GlitchPitch, one at a time
 * through one template and then chained in that order in one benchmark. Each stage is configured
 * by the setUp overload chosen by its type. Every iteration then restores the same noise block
 * from a kept copy and processes it in place, so each block starts from identical input while the
 * stage's own state carries on from block to block. Only GlitchPitch gets new delay targets during
 * the loop, through keepGliding. After the loop the shared helper reports realtime for 512-sample
 * blocks at 48 kHz.
 */
#include "BenchSupport.h"

#include "dsp/KVAzimuth.h"
#include "dsp/KVGlitchPitch.h"
#include "dsp/KVVoltageProblem.h"

// Each stage at 48 kHz in 512-sample blocks, every control at its most
// expensive. "realtime" is seconds of audio per CPU second.
namespace
{
    constexpr double benchRate = 48000.0;
    constexpr int benchBlock = 512;

    juce::AudioBuffer<float> noiseBlock() { return kvbench::noiseBlock (benchBlock, 0.5f); }
    void reportRealTime (benchmark::State& state) { kvbench::reportRealTime (state, benchBlock, benchRate); }

    // The filters redesign at every sample while their modulation glides;
    // the widest lag and the full low-pass.
    void setUp (KVAzimuth& stage)
    {
        stage.prepareToPlay (benchRate, benchBlock);
        stage.setAzimuthX (1.0f);
        stage.setAzimuthY (1.0f);
        stage.snapToTargets();
    }

    void setUp (KVVoltageProblem& stage)
    {
        stage.setDepth (1.0f);
        stage.setRate (1.0f);
        stage.setJitter (1.0f);
        // Here the controls are set before prepareToPlay and no snapToTargets call follows, unlike
        // the other two stages, which prepare first and then snap.
        stage.prepareToPlay (benchRate, benchBlock);
    }

    // Full feedback, and a head that keeps gliding between two times.
    void setUp (KVGlitchPitch& stage)
    {
        stage.setFeedback (1.0f);
        stage.prepareToPlay (benchRate, benchBlock);
        stage.setDelayTime (0.5f);
        stage.snapToTargets();
    }

    // Retargets the delay at blocks 0, 200, 400 and so on. Block 0 gives 0.6, block 200 gives 0.4
    // and block 400 gives 0.6 again, so a glide starts at once after the snap to 0.5. A new target
    // comes every 200 × 512 / 48000 ≈ 2.13 seconds of audio.
    void keepGliding (KVGlitchPitch& stage, std::int64_t block)
    {
        if (block % 200 == 0)
            stage.setDelayTime ((block / 200) % 2 == 0 ? 0.6f : 0.4f);
    }

    template <typename Stage>
    void benchStage (benchmark::State& state)
    {
        Stage stage;
        setUp (stage);
        auto buffer = noiseBlock();
        // The untouched input: processBlock works in place, so without this copy each block would
        // be fed the previous block's output.
        const auto input = buffer;
        std::int64_t block = 0;

        for (auto _ : state)
        {
            // Chosen at compile time, so the loops of the other two stages carry no retarget step.
            if constexpr (std::is_same_v<Stage, KVGlitchPitch>)
                keepGliding (stage, block++);

            // Passing true lets makeCopyOf reuse the buffer's existing storage, so no allocation
            // lands inside the timed loop.
            buffer.makeCopyOf (input, true);
            stage.processBlock (buffer);
            // Marks the output as used, so the processing cannot be optimised away.
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRealTime (state);
    }

    void BM_ModulationStages (benchmark::State& state)
    {
        // Each stage is fed the previous one's output, so this time can be set against the sum of
        // the three single-stage results.
        KVAzimuth azimuth;
        KVVoltageProblem voltageProblem;
        KVGlitchPitch glitchPitch;
        setUp (azimuth);
        setUp (voltageProblem);
        setUp (glitchPitch);
        auto buffer = noiseBlock();
        const auto input = buffer;
        std::int64_t block = 0;

        for (auto _ : state)
        {
            keepGliding (glitchPitch, block++);
            buffer.makeCopyOf (input, true);
            azimuth.processBlock (buffer);
            voltageProblem.processBlock (buffer);
            glitchPitch.processBlock (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRealTime (state);
    }
}

// Each instantiation is named after its own stage.
BENCHMARK_TEMPLATE (benchStage, KVAzimuth)->Name ("BM_Azimuth");
BENCHMARK_TEMPLATE (benchStage, KVVoltageProblem)->Name ("BM_VoltageProblem");
BENCHMARK_TEMPLATE (benchStage, KVGlitchPitch)->Name ("BM_GlitchPitch");
BENCHMARK (BM_ModulationStages);
