/*
 * Mixes looping hiss and bad-cable recordings into the host's audio. The recordings are decoded
 * once into the shared Recordings object. Each Voice plays one of them through a LoopSource
 * wrapped in a KVResamplingSource, which converts from the recording rate to the host rate. The
 * setters store atomics and raise a flag, which applyPendingSettings reads at the start of
 * processBlock. processBlock then splits the host buffer into pieces no longer than the prepared
 * block and sends each through processChunk. prepareToPlay must run first: until it sizes the work
 * buffers, processBlock adds nothing.
 */
#include "KVNoises.h"

#include <KV_Resources_Samples.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <future>
#include <limits>

const float KVNoises::NOISE_GAIN = std::pow (10.0f, -0.245f);

namespace
{
    // prepareToPlay derives the resampling ratio from this: at 48 kHz it is 44100 / 48000 =
    // 0.91875 input samples per output sample, so the loops are up-sampled.
    constexpr double recordingRate = 44100.0; // all four loops
    // Length of the gain and transport ramps: at 48 kHz, floor (0.01 * 48000) = 480 samples.
    constexpr double rampSeconds = 0.01;
    constexpr float badCableScale = 1.2f;
    constexpr float noiseScale = 1.2f;
    // A voice whose gain has settled below this is skipped entirely by isActive.
    constexpr float silentGain = 0.0001f;

    // The bad cable's level wanders between a quarter and 7/4 of its own.
    constexpr float badCableWanderHz = 1.3f;
    constexpr float badCableWanderSmoothing = 0.5f;
    constexpr float badCableWanderCentre = 1.0f;
    constexpr float badCableWanderSpread = 0.75f;

    // Returns an empty buffer when the data is null or empty, when the stream is unreadable, when
    // it has no channels or no samples, when it is longer than an int can count, or when the read
    // fails.
    juce::AudioBuffer<float> decode (const void* data, int size)
    {
        juce::AudioBuffer<float> recording;

        if (data == nullptr || size <= 0)
            return recording;

        juce::FlacAudioFormat flac;
        // The memory stream does not copy the data, so the embedded bytes must outlive the reader;
        // passing true gives the stream to the reader.
        std::unique_ptr<juce::AudioFormatReader> reader (
            flac.createReaderFor (new juce::MemoryInputStream (data, (size_t) size, false), true));

        // The format deletes the stream itself when it cannot read it.
        if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples <= 0
            || reader->lengthInSamples > std::numeric_limits<int>::max())
            return recording;

        recording.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

        if (! reader->read (&recording, 0, recording.getNumSamples(), 0, true, true))
            recording.setSize (0, 0);

        return recording;
    }

    // Plays a decoded recording round and round, wrapping at its end as a
    // looping reader source would.
    class LoopSource : public juce::AudioSource
    {
    public:
        explicit LoopSource (const juce::AudioBuffer<float>& loopToPlay) : loop (loopToPlay) {}

        void prepareToPlay (int, double) override {}
        void releaseResources() override {}

        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            // The loop must not be empty, or the wrap below divides by zero; createSource wraps
            // only recordings that have samples.
            const auto length = loop.getNumSamples();
            const auto numChannels = juce::jmin (loop.getNumChannels(), info.buffer->getNumChannels());

            for (int done = 0; done < info.numSamples;)
            {
                // Example: for a loop of 1000 samples at position 900 and a request of 256, this
                // copies 100 samples, wraps to 0, then copies 156.
                const auto num = juce::jmin (info.numSamples - done, length - position);

                for (int c = 0; c < numChannels; ++c)
                    juce::FloatVectorOperations::copy (info.buffer->getWritePointer (c, info.startSample + done),
                                                       loop.getReadPointer (c, position), num);

                done += num;
                position = (position + num) % length;
            }
        }

    private:
        // A reference into the shared Recordings, which KVNoises declares before its voices, so
        // they are built after it and destroyed before it.
        const juce::AudioBuffer<float>& loop;
        int position = 0;
    };

    bool isActive (const KVNoises::Voice& voice)
    {
        // A voice stays active while it ramps, even on the way down to 0, and stops only once its
        // gain has settled below silentGain.
        return voice.gain.isSmoothing() || voice.gain.getCurrentValue() >= silentGain;
    }
}

KVNoises::Recordings::Recordings()
{
    // Independent decodes: the hiss loops on helper threads while this one
    // takes the longest recording.
    const auto decodeLater = [] (const void* data, int size) {
        return std::async (std::launch::async | std::launch::deferred, decode, data, size);
    };

    auto noise1 = decodeLater (KV_Resources_Samples::noise_1_flac, KV_Resources_Samples::noise_1_flacSize);
    auto noise2 = decodeLater (KV_Resources_Samples::noise_2_flac, KV_Resources_Samples::noise_2_flacSize);
    auto noise3 = decodeLater (KV_Resources_Samples::noise_3_flac, KV_Resources_Samples::noise_3_flacSize);
    badCable = decode (KV_Resources_Samples::bad_cable_flac, KV_Resources_Samples::bad_cable_flacSize);
    // Each get() waits for its decode, or runs it here if it was deferred.
    noises = { noise1.get(), noise2.get(), noise3.get() };
}

// The initialisers read recordings, which is built first because it is declared first.
KVNoises::KVNoises()
    : badCable (createSource (recordings->badCable)),
      noiseVoices { createSource (recordings->noises[0]),
                    createSource (recordings->noises[1]),
                    createSource (recordings->noises[2]) }
{
    // prepareToPlay later shrinks the oscillator to one channel; the resize keeps channel 0, which
    // already has this centre and spread.
    badCableOscillator.setMode (KVOscillator::Mode::straightLine);
    badCableOscillator.setSmoothing (badCableWanderSmoothing);
    badCableOscillator.setCentreAndSpread (badCableWanderCentre, badCableWanderSpread);
    badCableOscillator.setFrequency (badCableWanderHz);
}

KVNoises::Voice KVNoises::createSource (const juce::AudioBuffer<float>& recording)
{
    Voice voice;
    // Starting at 0 keeps the voice inactive until a setter gives it a target.
    voice.gain.setCurrentAndTargetValue (0.0f);

    if (recording.getNumSamples() > 0 && recording.getNumChannels() > 0)
        voice.source = std::make_unique<KVResamplingSource> (new LoopSource (recording), true, recording.getNumChannels());

    return voice;
}

void KVNoises::prepareToPlay (double sampleRate, int blockSize)
{
    // A sample rate of zero or below gives a ratio of 0.
    const auto rampSamples = (int) std::floor (rampSeconds * sampleRate);
    const auto ratio = sampleRate > 0.0 ? recordingRate / sampleRate : 0.0;
    blockSize = juce::jmax (0, blockSize);

    const auto prepareVoice = [&] (Voice& voice) {
        if (voice.source != nullptr)
        {
            // Ratio first: the resampler sizes its read buffer for it.
            voice.source->releaseResources();
            voice.source->setResamplingRatio (ratio);
            voice.source->prepareToPlay (blockSize, sampleRate);
        }

        // Sets the ramp length in samples; any pending ramp ends at its target.
        voice.gain.reset (rampSamples);
    };

    prepareVoice (badCable);
    // One channel, matching the single channel of modulationBuffer.
    badCableOscillator.prepare ((float) sampleRate, 1);

    for (auto& voice : noiseVoices)
        prepareVoice (voice);

    transport.reset (rampSamples);
    // Starts silent; processBlock ramps it up when the host plays.
    transport.setCurrentAndTargetValue (0.0f);

    // Two channels, because processChunk writes through the left and right pointers of this
    // buffer.
    voiceBuffer.setSize (2, blockSize);
    // Its length also sets the piece size in processBlock.
    modulationBuffer.setSize (1, blockSize);
}

// A type outside 0..2 matches no voice, so all three hiss voices fade out.
void KVNoises::setNoise (int type, float amount)
{
    noiseType.store (type);
    noiseAmount.store (amount);
    // The flag is raised after both values are stored, so the reader that clears it sees them.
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
    if (noiseChanged.load (std::memory_order_relaxed) && noiseChanged.exchange (false))
    {
        const auto type = noiseType.load();
        // Example: an amount of 0.5 gives 0.5 * 1.2 * 0.5689, about 0.341.
        const auto gain = noiseAmount.load() * noiseScale * NOISE_GAIN;

        for (int k = 0; k < (int) noiseVoices.size(); ++k)
            noiseVoices[(size_t) k].gain.setTargetValue (k == type ? gain : 0.0f);
    }

    if (badCableChanged.load (std::memory_order_relaxed) && badCableChanged.exchange (false))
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

    // Example: a host block of 1200 samples with 512 prepared is processed as 512, 512 and 176.
    for (int start = 0; start < total; start += piece)
        processChunk (buffer, start, juce::jmin (piece, total - start));
}

void KVNoises::processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    // Only the channels that both buffers share are mixed.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), voiceBuffer.getNumChannels());

    // The transport ramp advances with the audio whether or not a voice
    // sounds; the modulation buffer is free until the bad cable needs it.
    const auto transportRamps = transport.isSmoothing();
    const auto steadyTransport = transport.getTargetValue();
    auto* transportGain = modulationBuffer.getWritePointer (0);

    if (transportRamps)
        for (int i = 0; i < numSamples; ++i)
            transportGain[i] = transport.getNextValue();

    // Each voice renders into voiceBuffer from sample 0 and is then added at start.
    const juce::AudioSourceChannelInfo render (&voiceBuffer, 0, numSamples);

    for (auto& voice : noiseVoices)
    {
        if (! isActive (voice))
            continue; // a silent loop is not decoded and keeps its place

        // Without a source, the gain is still advanced so that its ramp keeps time with the audio.
        if (voice.source == nullptr)
        {
            voice.gain.skip (numSamples);
            continue;
        }

        voice.source->getNextAudioBlock (render);

        if (! transportRamps && ! voice.gain.isSmoothing())
        {
            // Both gains steady: the transport is fully up (x 1 is exact) or
            // fully down (the loop has moved on, unheard).
            if (steadyTransport == 0.0f)
                continue;

            if (steadyTransport == 1.0f)
            {
                for (int c = 0; c < numChannels; ++c)
                    juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (c, start), voiceBuffer.getReadPointer (c),
                                                                  voice.gain.getTargetValue(), numSamples);
                continue;
            }
        }

        // General path: the gain ramps or the transport is between its ends, so both are applied
        // sample by sample.
        auto* left = voiceBuffer.getWritePointer (0);
        auto* right = voiceBuffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto gain = voice.gain.getNextValue();
            const auto t = transportRamps ? transportGain[i] : steadyTransport;
            left[i] = left[i] * gain * t;
            right[i] = right[i] * gain * t;
        }

        for (int c = 0; c < numChannels; ++c)
            buffer.addFrom (c, start, voiceBuffer, c, 0, numSamples);
    }

    // The bad cable is not multiplied by the transport, so it sounds whether or not the host
    // plays.
    if (! isActive (badCable))
        return;

    if (badCable.source == nullptr)
    {
        badCable.gain.skip (numSamples);
        return;
    }

    badCable.source->getNextAudioBlock (render);
    // Steps the cable's gain ramp across the rendered block.
    badCable.gain.applyGain (voiceBuffer, numSamples);
    // This overwrites modulationBuffer, so the transport ramp stored there must be used up by the
    // hiss voices first.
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
