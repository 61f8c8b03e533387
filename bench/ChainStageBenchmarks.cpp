#include "processor/KVProcessor.h"
#include "tests/support/EveryControl.h"

#include "BenchSupport.h"

// Each stage of the chain alone, as KVProcessor::processChunk runs it, at the
// processor's defaults or with every control on. The stages get their
// settings through their own setters, in the order and with the values the
// processor hands them (a setter runs only for a parameter that has left its
// default), so that the sum of the stages can be set against the whole
// "Processor" of the same rate, block and settings. Only the stages' public
// interfaces are used: the same source times any version of them.
namespace
{
    // The processor's own parameters, as "Processor" in ProcessorBenchmarks
    // sets them: raw values and defaults read back from its parameter state.
    class Controls
    {
    public:
        explicit Controls (bool everyControl)
        {
            if (! everyControl)
                return;

            for (auto& [name, value] : kvtest::everyControl)
                if (auto* parameter = processor.parameterState.getParameter (name))
                    parameter->setValueNotifyingHost (value);
        }

        float operator[] (const char* id) const { return processor.parameterState.getRawParameterValue (id)->load(); }

        bool moved (const char* id) const
        {
            const auto* parameter = processor.parameterState.getParameter (id);
            return parameter->getValue() != parameter->getDefaultValue();
        }

    private:
        KVProcessor processor;
    };

    void setUp (KVAzimuth& stage, const Controls& controls, double rate, int block)
    {
        if (controls.moved (KVParameterId::AZIMUTH_X))
            stage.setAzimuthX (controls[KVParameterId::AZIMUTH_X]);

        if (controls.moved (KVParameterId::AZIMUTH_Y))
            stage.setAzimuthY (controls[KVParameterId::AZIMUTH_Y]);

        stage.prepareToPlay (rate, block);
        stage.setAzimuthX (controls[KVParameterId::AZIMUTH_X]);
        stage.setAzimuthY (controls[KVParameterId::AZIMUTH_Y]);
        stage.snapToTargets();
    }

    void setUp (KVVoltageProblem& stage, const Controls& controls, double rate, int block)
    {
        if (controls.moved (KVParameterId::DEPTH))
            stage.setDepth (controls[KVParameterId::DEPTH]);

        if (controls.moved (KVParameterId::RATE))
            stage.setRate (controls[KVParameterId::RATE]);

        if (controls.moved (KVParameterId::JITTER))
            stage.setJitter (controls[KVParameterId::JITTER]);

        stage.prepareToPlay (rate, block);
    }

    void setUp (KVCassette& stage, const Controls& controls, double rate, int block)
    {
        if (controls.moved (KVParameterId::AGE))
            stage.setAge (controls[KVParameterId::AGE]);

        if (controls.moved (KVParameterId::BIAS))
            stage.setBias (controls[KVParameterId::BIAS]);

        if (controls.moved (KVParameterId::DIRT))
            stage.setDirt (controls[KVParameterId::DIRT]);

        if (controls.moved (KVParameterId::FREQUENCY_RESPONSE))
            stage.setFrequencyResponse (controls[KVParameterId::FREQUENCY_RESPONSE]);

        stage.prepareToPlay (rate, block);
    }

    void setUp (KVGlitchPitch& stage, const Controls& controls, double rate, int block)
    {
        if (controls.moved (KVParameterId::DELAY_TIME))
            stage.setDelayTime (controls[KVParameterId::DELAY_TIME]);

        if (controls.moved (KVParameterId::DELAY_FEEDBACK))
            stage.setFeedback (controls[KVParameterId::DELAY_FEEDBACK]);

        stage.prepareToPlay (rate, block);
        stage.setDelayTime (controls[KVParameterId::DELAY_TIME]);
        stage.snapToTargets();
    }

    void setUp (KVNoises& stage, const Controls& controls, double rate, int block)
    {
        if (controls.moved (KVParameterId::NOISE) || controls.moved (KVParameterId::NOISE_TYPE))
            stage.setNoise ((int) controls[KVParameterId::NOISE_TYPE], controls[KVParameterId::NOISE]);

        if (controls.moved (KVParameterId::BAD_CABLE))
            stage.setBadCable (controls[KVParameterId::BAD_CABLE]);

        stage.prepareToPlay (rate, block);
    }

    // The processor tells the noises every block whether the host plays;
    // the benchmarks' play head always does.
    template <typename Stage>
    void process (Stage& stage, juce::AudioBuffer<float>& buffer)
    {
        if constexpr (std::is_same_v<Stage, KVNoises>)
            stage.setPlaying (true);

        stage.processBlock (buffer);
    }

    template <typename Stage>
    void chainStage (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        const Controls controls (state.range (2) != 0);

        auto stage = std::make_unique<Stage>();
        setUp (*stage, controls, sampleRate, blockSize);

        // The processor's input, through its input gain.
        auto input = kvbench::noiseBlock (blockSize, 0.3f, 7);
        input.applyGain (levelToGain (controls[KVParameterId::INPUT_LEVEL]));

        juce::AudioBuffer<float> buffer (2, blockSize);

        // Past the ramps and glides that follow preparation.
        for (int done = 0; done < (int) sampleRate / 2; done += blockSize)
        {
            buffer.makeCopyOf (input, true);
            process (*stage, buffer);
        }

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            process (*stage, buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        kvbench::reportRealTime (state, blockSize, sampleRate);
    }

    void stageArguments (benchmark::internal::Benchmark* benchmark)
    {
        benchmark->ArgNames ({ "rate", "block", "everyControl" })
            ->ArgsProduct ({ { 48000, 96000 }, { 64, 512 }, { 0, 1 } });
    }
}

// In processChunk's order.
BENCHMARK_TEMPLATE (chainStage, KVAzimuth)->Name ("Stage/Azimuth")->Apply (stageArguments);
BENCHMARK_TEMPLATE (chainStage, KVVoltageProblem)->Name ("Stage/VoltageProblem")->Apply (stageArguments);
BENCHMARK_TEMPLATE (chainStage, KVCassette)->Name ("Stage/TapeModel")->Apply (stageArguments);
BENCHMARK_TEMPLATE (chainStage, KVGlitchPitch)->Name ("Stage/GlitchPitch")->Apply (stageArguments);
BENCHMARK_TEMPLATE (chainStage, KVNoises)->Name ("Stage/Noises")->Apply (stageArguments);
