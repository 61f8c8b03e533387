/*
 * Times the whole cassette model on a stereo noise block at 48 kHz in 512-sample blocks, at two
 * settings of its four controls. It also times a bare 2x oversampler round trip as the floor the
 * model is compared with. runTapeModel sets every control before prepareToPlay. Before each
 * processed block it restores the input from a kept copy, so every iteration sees the same signal.
 */
#include "dsp/KVCassette.h"

#include "BenchSupport.h"

// Each benchmark reports "realtime": seconds of audio processed per CPU second.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    juce::AudioBuffer<float> noiseBlock() { return kvbench::noiseBlock (blockSize, 0.5f); }
    void reportRealTime (benchmark::State& state) { kvbench::reportRealTime (state, blockSize, sampleRate); }

    void runTapeModel (benchmark::State& state, float ageValue, float biasValue, float dirtValue, float responseValue)
    {
        KVCassette cassette;
        cassette.setAge (ageValue);
        cassette.setBias (biasValue);
        cassette.setDirt (dirtValue);
        cassette.setFrequencyResponse (responseValue);
        cassette.prepareToPlay (sampleRate, blockSize);

        const auto input = noiseBlock();
        // Sized once outside the loop, so makeCopyOf finds the right shape and does not reallocate
        // while timing.
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            cassette.processBlock (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        reportRealTime (state);
    }
}

static void TapeModelDirtAndFrequencyResponse (benchmark::State& state)
{
    // The same as the full case except that Age is 0 and Bias is 0.5 rather than 0.8.
    runTapeModel (state, 0.0f, 0.5f, 1.0f, 1.0f);
}
BENCHMARK (TapeModelDirtAndFrequencyResponse);

static void TapeModelAllControls (benchmark::State& state)
{
    runTapeModel (state, 0.7f, 0.8f, 1.0f, 1.0f);
}
BENCHMARK (TapeModelAllControls);

// The 2x half-band polyphase IIR oversampler alone, up and down: the floor the
// tape model's cost is measured against.
static void OversamplerRoundTrip (benchmark::State& state)
{
    // Two channels and order 1, which is a factor of 2^1 = 2. Half-band polyphase IIR filters,
    // maximum quality and no integer latency, from the last two arguments.
    juce::dsp::Oversampling<float> oversampling (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    // Sizes the oversampler's internal buffers for blocks of up to 512 samples.
    oversampling.initProcessing (blockSize);

    const auto input = noiseBlock();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        juce::dsp::AudioBlock<float> block (buffer);
        // The upsampled block that this returns is not used. The down step reads the oversampler's
        // own internal buffer and writes the result back into block.
        oversampling.processSamplesUp (block);
        oversampling.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportRealTime (state);
}
BENCHMARK (OversamplerRoundTrip);
