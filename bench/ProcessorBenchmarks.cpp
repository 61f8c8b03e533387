#include "processor/KVProcessor.h"
#include "tests/support/EveryControl.h"
#include "tests/support/FakePlayHead.h"

#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <vector>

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

    // A processor driven as a host drives it, past the ramps and glides that
    // follow preparation, its input the same noise block every time.
    struct HostedProcessor
    {
        HostedProcessor (double sampleRate, int blockSize, bool everyControl)
            : input (kvbench::noiseBlock (blockSize, 0.3f, 7)), buffer (2, blockSize)
        {
            processor.setPlayHead (&playHead);

            if (everyControl)
                activateEveryControl (processor);

            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);

            for (int done = 0; done < (int) sampleRate / 2; done += blockSize)
                processOneBlock();
        }

        ~HostedProcessor() { processor.setPlayHead (nullptr); }

        void processOneBlock()
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        KVProcessor processor;
        kvtest::FakePlayHead playHead;
        const juce::AudioBuffer<float> input;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    void wholeProcessor (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto blockSize = (int) state.range (1);
        HostedProcessor hosted (sampleRate, blockSize, state.range (2) != 0);

        for (auto _ : state)
            hosted.processOneBlock();

        kvbench::reportRealTime (state, blockSize, sampleRate);
    }

    // What 64-sample blocks cost per sample against 512-sample ones, timed in
    // turns within each iteration (eight blocks of 64, one of 512), so that
    // the machine's changing speed falls on both alike. "ratio" is the median
    // of the iterations' ratios; "realtime" counts both instances' audio.
    void blockSizeRatio (benchmark::State& state)
    {
        const auto sampleRate = (double) state.range (0);
        const auto everyControl = state.range (1) != 0;
        constexpr int small = 64, large = 512;
        HostedProcessor smallBlocks (sampleRate, small, everyControl), largeBlocks (sampleRate, large, everyControl);

        std::vector<double> ratios;
        ratios.reserve (1 << 16);

        const auto seconds = [] (auto&& work) {
            const auto start = std::chrono::steady_clock::now();
            work();
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        };

        for (auto _ : state)
        {
            const auto smallTime = seconds ([&] {
                for (int i = 0; i < large / small; ++i)
                    smallBlocks.processOneBlock();
            });
            const auto largeTime = seconds ([&] { largeBlocks.processOneBlock(); });

            if (ratios.size() < ratios.capacity())
                ratios.push_back (smallTime / largeTime);
        }

        if (! ratios.empty())
        {
            const auto middle = ratios.begin() + (std::ptrdiff_t) ratios.size() / 2;
            std::nth_element (ratios.begin(), middle, ratios.end());
            state.counters["ratio"] = *middle;
        }

        kvbench::reportRealTime (state, 2 * large, sampleRate);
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

BENCHMARK (blockSizeRatio)
    ->Name ("Processor64Against512")
    ->ArgNames ({ "rate", "everyControl" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 0, 1 } });

#if JUCE_USE_SSE_INTRINSICS
BENCHMARK (wholeProcessorInFlushingHost)
    ->Name ("ProcessorInFlushingHost")
    ->ArgNames ({ "rate", "block", "everyControl" })
    ->ArgsProduct ({ { 48000, 96000 }, { 64, 512 }, { 0 } });
#endif
