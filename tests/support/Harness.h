#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "FakePlayHead.h"

#include <functional>
#include <vector>

namespace kvtest
{
    // Runs `process` over `buffer` cut into blocks whose sizes repeat the
    // given sequence (the last block may be shorter). Each call sees a buffer
    // that refers to the block's part of `buffer`, without copying.
    void processInBlocks (juce::AudioBuffer<float>& buffer,
                          const std::vector<int>& blockSizes,
                          const std::function<void (juce::AudioBuffer<float>&)>& process);

    // The same for a whole processor (an empty MIDI buffer per block), through
    // processBlockBypassed when `bypassed`. When `violations` is given, each
    // block runs under an AllocationGuard and the allocation, free and lock
    // counts are added to it.
    void processInBlocks (juce::AudioProcessor& processor,
                          juce::AudioBuffer<float>& buffer,
                          const std::vector<int>& blockSizes,
                          std::size_t* violations = nullptr,
                          bool bypassed = false);

    // Sets a parameter by identifier to a normalised value, as a host would.
    void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalisedValue);

    // Test signals.
    juce::AudioBuffer<float> sine (double sampleRate, double frequency, float amplitude, int numSamples, int numChannels = 2);
    juce::AudioBuffer<float> whiteNoise (int numSamples, float amplitude, int seed = 1, int numChannels = 2);

    // True when every sample is finite and not denormal.
    bool allFiniteAndNormal (const juce::AudioBuffer<float>& buffer);

    // Whether the stages' denormal guard makes this target flush denormal
    // results to zero. x86 with SSE and arm64 have such a mode; other
    // processors, and a build without the SSE intrinsics, have none, and there
    // a filter decaying in silence passes through denormals on its way to 0:
    // the tests that look for none in such a decay skip that check and say so.
    bool flushesDenormals();
    inline constexpr const char* noFlushToZero = "this target has no flush-to-zero mode, so the decay into silence was not checked for denormals";

    // How many samples `output` lags `input`: the peak of their cross-correlation
    // (a parabola through its top three points), searched within `span` of
    // `expectedLag` and summed over the output from sample `from` on.
    double correlationLag (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                           int channel, int from, int expectedLag, int span = 8);

    float peak (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int num = -1);
    float rms (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int num = -1);

    // Sample rates and block sizes that hosts use, for bad-input grids.
    inline const std::vector<double> hostSampleRates { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    inline const std::vector<int> hostBlockSizes { 1, 31, 512, 4096 };
}
