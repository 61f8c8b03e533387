#include "processor/KVProcessor.h"
#include "tests/support/FakePlayHead.h"

#include "BenchSupport.h"

// The whole processor as a host drives it: "realtime" is seconds of audio
// processed per CPU second. The bare oversampler reference that the tape
// model's cost compares with is OversamplerRoundTrip (TapeModelBenchmarks.cpp).
namespace
{
    void set (KVProcessor& processor, const char* name, float value)
    {
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (256) == name)
                parameter->setValueNotifyingHost (value);
    }

    // Every control away from its neutral setting, the mono fold included.
    void activateEveryControl (KVProcessor& processor)
    {
        using namespace KVParameterId;
        const std::pair<const char*, float> settings[] = {
            { STEREO, 0.0f }, { AZIMUTH_X, 0.6f }, { AZIMUTH_Y, 0.7f }, { DELAY_TIME, 0.4f },
            { DELAY_FEEDBACK, 0.5f }, { NOISE, 0.4f }, { BAD_CABLE, 0.5f }, { NOISE_TYPE, 0.5f },
            { AGE, 0.7f }, { BIAS, 0.8f }, { DIRT, 0.8f }, { FREQUENCY_RESPONSE, 0.7f },
            { DEPTH, 0.6f }, { RATE, 0.5f }, { JITTER, 0.6f }, { INPUT_LEVEL, 0.6f },
            { OUTPUT_LEVEL, 0.45f }, { POWER, 1.0f },
        };

        for (auto& [name, value] : settings)
            set (processor, name, value);
    }

    void wholeProcessor (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        const auto everyControl = state.range (2) != 0;

        KVProcessor processor;
        kvtest::FakePlayHead playHead;
        processor.setPlayHead (&playHead);

        if (everyControl)
            activateEveryControl (processor);

        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        const auto input = kvbench::noiseBlock (blockSize, 0.3f, 7);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        // Past the ramps and glides that follow preparation.
        for (int done = 0; done < (int) sampleRate / 2; done += blockSize)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
        }

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        kvbench::reportRealTime (state, blockSize, sampleRate);
        processor.setPlayHead (nullptr);
    }
}

BENCHMARK (wholeProcessor)
    ->Name ("Processor")
    ->ArgNames ({ "rate", "block", "everyControl" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 }, { 0, 1 } });
