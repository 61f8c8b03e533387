#pragma once

#include "KVOscillator.h"
#include "KVResamplingSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

// Last stage of the chain: adds one of three tape-hiss loops while the host
// plays, and the crackle of a bad cable whose level wanders. The loops are
// embedded FLAC recordings, decoded once per process and resampled as they
// play.
class KVNoises
{
public:
    struct Voice
    {
        std::unique_ptr<KVResamplingSource> source;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
    };

    // The four recordings decoded to float, shared by every instance in the
    // process (juce::SharedResourcePointer): decoded when the first instance
    // is made, released with the last. A recording that cannot be decoded is
    // left empty.
    struct Recordings
    {
        Recordings();

        juce::AudioBuffer<float> badCable;
        std::array<juce::AudioBuffer<float>, 3> noises;
    };

    // -4.9 dB
    static const float NOISE_GAIN;

    KVNoises();

    // A looping, resampling player over a decoded recording (not copied,
    // which must outlive the voice). The voice has no source when the
    // recording is empty.
    static Voice createSource (const juce::AudioBuffer<float>& recording);

    void prepareToPlay (double sampleRate, int blockSize);
    void processBlock (juce::AudioBuffer<float>& buffer);

    // Any thread: "Noise type" index (0..2) and "Noise" amount (0..1).
    void setNoise (int type, float amount);
    // Any thread: "Bad cable" amount (0..1).
    void setBadCable (float value);
    // Audio thread, once per block before processing.
    void setPlaying (bool isPlaying);

private:
    void applyPendingSettings();
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples);

    juce::SharedResourcePointer<Recordings> recordings;
    Voice badCable;
    KVOscillator badCableOscillator;
    std::array<Voice, 3> noiseVoices;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> transport;
    juce::AudioBuffer<float> voiceBuffer;
    juce::AudioBuffer<float> modulationBuffer;
    std::atomic<int> noiseType { 0 };
    std::atomic<float> noiseAmount { 0.0f };
    std::atomic<bool> noiseChanged { false };
    std::atomic<float> badCableInput { 0.0f };
    std::atomic<bool> badCableChanged { false };
    bool hostIsPlaying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVNoises)
};
