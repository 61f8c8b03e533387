#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Resamples another audio source by linear interpolation behind a two-pole
// low-pass, like juce::ResamplingAudioSource, but without its callback lock,
// and with its read buffer sized for the ratio in prepareToPlay, so rendering
// neither locks nor allocates: a block whose input would not fit the read
// buffer is rendered in pieces that do. The channels are worked two at a
// time, and when up-sampling the low-pass runs in the same pass as the
// interpolation; the output stays within -120 dBFS of the framework's.
// Not thread-safe: the ratio is set while not rendering, before prepareToPlay.
class KVResamplingSource : public juce::AudioSource
{
public:
    KVResamplingSource (juce::AudioSource* inputSource, bool deleteInputWhenDeleted, int numChannels = 2);

    // Input samples per output sample (44100 / 48000 plays a 44.1 kHz source
    // at its own pitch at 48 kHz). Clamped at 0 from below.
    void setResamplingRatio (double samplesInPerOutputSample);

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    struct FilterState
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    struct Coefficients
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    // Where the interpolation reads: whole input sample, the next one (which
    // may have wrapped) and the fraction between them.
    struct ReadPosition
    {
        int pos = 0, nextPos = 1, consumed = 0;
        double offset = 0.0;
    };

    void flushBuffers();
    void renderPiece (const juce::AudioSourceChannelInfo& info);
    void interpolate (const juce::AudioSourceChannelInfo& info, int numChannels, bool smooth);
    void createLowPass (double frequencyRatio);
    void applyFilter (juce::AudioBuffer<float>& target, int startSample, int num, int numChannels) noexcept;

    juce::OptionalScopedPointer<juce::AudioSource> input;
    const int numChannels;
    double ratio = 1.0;
    Coefficients coefficients;
    juce::AudioBuffer<float> buffer;
    int bufferPos = 0;
    int samplesInBuffer = 0;
    double subSampleOffset = 0.0;
    std::vector<FilterState> filterStates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVResamplingSource)
};
