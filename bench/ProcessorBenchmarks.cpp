#include "processor/KVProcessor.h"
#include "tests/support/EveryControl.h"
#include "tests/support/FakePlayHead.h"

#include "BenchSupport.h"

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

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

    void activateEveryControl (KVProcessor& processor)
    {
        for (auto& [name, value] : kvtest::everyControl)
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

#if JUCE_USE_SSE_INTRINSICS
    // The same on a thread that already flushes denormals, as many hosts'
    // audio threads do.
    void wholeProcessorInFlushingHost (benchmark::State& state)
    {
        const auto hostMode = _mm_getcsr();
        _mm_setcsr (hostMode | 0x8040); // flush to zero, denormals are zero
        wholeProcessor (state);
        _mm_setcsr (hostMode);
    }
#endif
}

BENCHMARK (wholeProcessor)
    ->Name ("Processor")
    ->ArgNames ({ "rate", "block", "everyControl" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512 }, { 0, 1 } });

#if JUCE_USE_SSE_INTRINSICS
BENCHMARK (wholeProcessorInFlushingHost)
    ->Name ("ProcessorInFlushingHost")
    ->ArgNames ({ "rate", "block", "everyControl" })
    ->ArgsProduct ({ { 48000, 96000 }, { 64, 512 }, { 0 } });
#endif
