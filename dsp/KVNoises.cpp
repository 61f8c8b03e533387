#include "KVNoises.h"

#include <KV_Resources_Samples.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

const float KVNoises::NOISE_GAIN = std::pow (10.0f, -0.245f);

namespace
{
    constexpr double recordingRate = 44100.0; // all four loops
    constexpr double rampSeconds = 0.01;
    constexpr float badCableScale = 1.2f;
    constexpr float noiseScale = 1.2f;
    constexpr float silentGain = 0.0001f;

    // The bad cable's level wanders between a quarter and 7/4 of its own.
    constexpr float badCableWanderHz = 1.3f;
    constexpr float badCableWanderSmoothing = 0.5f;
    constexpr float badCableWanderCentre = 1.0f;
    constexpr float badCableWanderSpread = 0.75f;

    bool varies (const int* samples, int num)
    {
        for (int i = 1; i < num; ++i)
            if (samples[i] != samples[0])
                return true;

        return false;
    }

    // libFLAC allocates its sample and residual tables lazily, for each
    // channel at the first frame it decodes with a coded residual, which in a
    // loop that opens with silence (constant frames) can be seconds in. Read
    // up to the first block in which left, right, mid and side all move, so
    // that this happens here and not on the audio thread, then return to the
    // start, where playback begins.
    void primeDecoder (juce::AudioFormatReader& reader)
    {
        constexpr int chunk = 4096; // samples per read
        juce::HeapBlock<int> samples ((size_t) chunk * 4);
        int* channels[2] = { samples.get(), samples.get() + chunk };
        auto* mid = samples.get() + 2 * chunk;
        auto* side = samples.get() + 3 * chunk;

        for (juce::int64 start = 0; start < reader.lengthInSamples; start += chunk)
        {
            const auto num = (int) juce::jmin ((juce::int64) chunk, reader.lengthInSamples - start);

            if (! reader.read (channels, 2, start, num, true))
                break;

            for (int i = 0; i < num; ++i)
            {
                mid[i] = (channels[0][i] >> 1) + (channels[1][i] >> 1);
                side[i] = (channels[0][i] >> 1) - (channels[1][i] >> 1);
            }

            if (varies (channels[0], num) && varies (channels[1], num) && varies (mid, num) && varies (side, num))
                break;
        }

        reader.read (channels, 2, 0, 1, true);
    }

    bool isActive (const KVNoises::Voice& voice)
    {
        return voice.gain.isSmoothing() || voice.gain.getCurrentValue() >= silentGain;
    }
}

KVNoises::KVNoises()
    : badCable (createSource (KV_Resources_Samples::bad_cable_flac, (size_t) KV_Resources_Samples::bad_cable_flacSize)),
      noiseVoices { createSource (KV_Resources_Samples::noise_1_flac, (size_t) KV_Resources_Samples::noise_1_flacSize),
                    createSource (KV_Resources_Samples::noise_2_flac, (size_t) KV_Resources_Samples::noise_2_flacSize),
                    createSource (KV_Resources_Samples::noise_3_flac, (size_t) KV_Resources_Samples::noise_3_flacSize) }
{
    badCableOscillator.setMode (KVOscillator::Mode::straightLine);
    badCableOscillator.setSmoothing (badCableWanderSmoothing);
    badCableOscillator.setCentreAndSpread (badCableWanderCentre, badCableWanderSpread);
    badCableOscillator.setFrequency (badCableWanderHz);
}

KVNoises::Voice KVNoises::createSource (const void* data, size_t size)
{
    Voice voice;
    voice.gain.setCurrentAndTargetValue (0.0f);

    if (data == nullptr || size == 0)
        return voice;

    juce::FlacAudioFormat flac;
    auto* stream = new juce::MemoryInputStream (data, size, false);
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (stream, true));

    if (reader == nullptr) // the format has already deleted the stream
        return voice;

    primeDecoder (*reader);

    const auto numChannels = (int) reader->numChannels;
    auto readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    readerSource->setLooping (true);
    voice.source = std::make_unique<KVResamplingSource> (readerSource.release(), true, numChannels);
    return voice;
}

void KVNoises::prepareToPlay (double sampleRate, int blockSize)
{
    const auto rampSamples = (int) std::floor (rampSeconds * sampleRate);
    const auto ratio = sampleRate > 0.0 ? recordingRate / sampleRate : 0.0;
    blockSize = juce::jmax (0, blockSize);

    const auto prepareVoice = [&] (Voice& voice)
    {
        if (voice.source != nullptr)
        {
            // Ratio first: the resampler sizes its read buffer for it.
            voice.source->releaseResources();
            voice.source->setResamplingRatio (ratio);
            voice.source->prepareToPlay (blockSize, sampleRate);
        }

        voice.gain.reset (rampSamples);
    };

    prepareVoice (badCable);
    badCableOscillator.prepare ((float) sampleRate, 1);

    for (auto& voice : noiseVoices)
        prepareVoice (voice);

    transport.reset (rampSamples);
    transport.setCurrentAndTargetValue (0.0f);

    voiceBuffer.setSize (2, blockSize);
    modulationBuffer.setSize (1, blockSize);
}

void KVNoises::setNoise (int type, float amount)
{
    noiseType.store (type);
    noiseAmount.store (amount);
    noiseChanged.store (true);
}

void KVNoises::setBadCable (float value)
{
    badCableInput.store (value);
    badCableChanged.store (true);
}

void KVNoises::setPlaying (bool isPlaying)
{
    hostIsPlaying = isPlaying;
}

void KVNoises::applyPendingSettings()
{
    // Clear before reading: a change that lands in between is seen next block.
    if (noiseChanged.exchange (false))
    {
        const auto type = noiseType.load();
        const auto gain = noiseAmount.load() * noiseScale * NOISE_GAIN;

        for (int k = 0; k < (int) noiseVoices.size(); ++k)
            noiseVoices[(size_t) k].gain.setTargetValue (k == type ? gain : 0.0f);
    }

    if (badCableChanged.exchange (false))
        badCable.gain.setTargetValue (badCableScale * badCableInput.load());
}

void KVNoises::processBlock (juce::AudioBuffer<float>& buffer)
{
    applyPendingSettings();
    transport.setTargetValue (hostIsPlaying ? 1.0f : 0.0f);

    // Work buffers hold one prepared block: a larger host block is served in
    // pieces of that size.
    const auto total = buffer.getNumSamples();
    const auto piece = modulationBuffer.getNumSamples();

    if (piece <= 0)
        return;

    for (int start = 0; start < total; start += piece)
        processChunk (buffer, start, juce::jmin (piece, total - start));
}

void KVNoises::processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), voiceBuffer.getNumChannels());

    // The transport ramp advances with the audio whether or not a voice
    // sounds; the modulation buffer is free until the bad cable needs it.
    auto* transportGain = modulationBuffer.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
        transportGain[i] = transport.getNextValue();

    const juce::AudioSourceChannelInfo render (&voiceBuffer, 0, numSamples);

    for (auto& voice : noiseVoices)
    {
        if (! isActive (voice))
            continue; // a silent loop is not decoded and keeps its place

        if (voice.source == nullptr)
        {
            voice.gain.skip (numSamples);
            continue;
        }

        voice.source->getNextAudioBlock (render);

        auto* left = voiceBuffer.getWritePointer (0);
        auto* right = voiceBuffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto gain = voice.gain.getNextValue();
            left[i] = left[i] * gain * transportGain[i];
            right[i] = right[i] * gain * transportGain[i];
        }

        for (int c = 0; c < numChannels; ++c)
            buffer.addFrom (c, start, voiceBuffer, c, 0, numSamples);
    }

    if (! isActive (badCable))
        return;

    if (badCable.source == nullptr)
    {
        badCable.gain.skip (numSamples);
        return;
    }

    badCable.source->getNextAudioBlock (render);
    badCable.gain.applyGain (voiceBuffer, numSamples);
    badCableOscillator.processBlock (juce::dsp::AudioBlock<float> (modulationBuffer).getSubBlock (0, (size_t) numSamples));

    const auto* modulation = modulationBuffer.getReadPointer (0);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* loop = voiceBuffer.getReadPointer (c);
        auto* out = buffer.getWritePointer (c, start);

        for (int i = 0; i < numSamples; ++i)
            out[i] += loop[i] * modulation[i];
    }
}
