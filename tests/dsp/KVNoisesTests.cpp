/*
 * Tests the noise stage, whose recorded loops (three hiss types and a bad-cable loop) are decoded
 * once from embedded FLAC data and serve as the reference for each rendered buffer. Most tests
 * prepare a KVNoises, set type, amount, bad-cable level and transport, and render silent buffers
 * through processBlock in blocks. deviation then measures the largest gap between the output and
 * the loop read from a given offset under a gain curve such as the 441-sample ramp. renderGuarded
 * counts allocations, frees, locks and malloc heap growth during rendering, and expectClean
 * requires all four to be zero. The last two tests drive the whole KVProcessor through a fake play
 * head to check which sounds follow the host transport.
 */
#include "dsp/KVNoises.h"
#include "processor/KVParameterId.h"
#include "processor/KVProcessor.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <KV_Resources_Samples.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace
{
    constexpr double recordingRate = 44100.0;
    constexpr int ramp = 441;                                 // 10 ms at 44.1 kHz
    // The exponent -0.245 is -4.9 dB / 20, so fullNoise ≈ 1.2 × 0.5689 ≈ 0.6826.
    const float fullNoise = 1.2f * std::pow (10.0f, -0.245f); // "Noise" at 1

    // Decodes an embedded FLAC image into a two-channel buffer; the memory stream reads the data
    // in place and is handed to the reader. If the data cannot be opened, the result is an empty
    // two-channel buffer rather than a failure.
    juce::AudioBuffer<float> decode (const char* data, int size)
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatReader> reader (
            flac.createReaderFor (new juce::MemoryInputStream (data, (size_t) size, false), true));
        juce::AudioBuffer<float> audio (2, reader != nullptr ? (int) reader->lengthInSamples : 0);

        if (reader != nullptr)
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

        return audio;
    }

    // The recordings as the stage should play them at 44.1 kHz.
    struct Loops
    {
        juce::AudioBuffer<float> noise[3] {
            decode (KV_Resources_Samples::noise_1_flac, KV_Resources_Samples::noise_1_flacSize),
            decode (KV_Resources_Samples::noise_2_flac, KV_Resources_Samples::noise_2_flacSize),
            decode (KV_Resources_Samples::noise_3_flac, KV_Resources_Samples::noise_3_flacSize)
        };
        juce::AudioBuffer<float> badCable = decode (KV_Resources_Samples::bad_cable_flac, KV_Resources_Samples::bad_cable_flacSize);
    };

    // A function-local static, so the recordings are decoded once, on first use, and shared by
    // every test.
    const Loops& loops()
    {
        static const Loops decoded;
        return decoded;
    }

    // Two channels, cleared because a new AudioBuffer's samples are not initialised.
    juce::AudioBuffer<float> silence (int numSamples)
    {
        juce::AudioBuffer<float> b (2, numSamples);
        b.clear();
        return b;
    }

    // Renders in equal blocks of blockSize, 512 unless another size is given.
    void render (KVNoises& noises, juce::AudioBuffer<float>& buffer, int blockSize = 512)
    {
        kvtest::processInBlocks (buffer, { blockSize }, [&] (juce::AudioBuffer<float>& block) { noises.processBlock (block); });
    }

    // Largest difference between out[start + i] and gain(i) * loop[loopStart + i].
    float deviation (const juce::AudioBuffer<float>& out, int start, int count,
                     const juce::AudioBuffer<float>& loop, int loopStart,
                     const std::function<float (int)>& gain)
    {
        // The maximum is taken over both channels, so one value bounds the whole stretch.
        float worst = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
            {
                // The loop index wraps modulo the loop's length, so an expectation can run past
                // the recording's end and back to its start.
                const auto expected = gain (i) * loop.getSample (c, (loopStart + i) % loop.getNumSamples());
                worst = juce::jmax (worst, std::abs (out.getSample (c, start + i) - expected));
            }

        return worst;
    }

    std::function<float (int)> constant (float g)
    {
        return [g] (int) { return g; };
    }

    // A 10 ms linear ramp that starts at `from` and ends on `to` at step 441.
    std::function<float (int)> ramped (float from, float to)
    {
        // At step i the gain is from + (to - from)(i + 1) / 441. ramped(0, g) gives g / 441 at i =
        // 0, 221g / 441 at i = 220, and g from i = 440 on.
        return [from, to] (int i) { return i >= ramp ? to : from + (to - from) * (float) (i + 1) / (float) ramp; };
    }

    // Heap in use, including what C libraries (libFLAC) take with malloc,
    // which the allocation guard does not see.
    std::size_t heapInUse()
    {
        // glibc counters: uordblks counts bytes allocated from the main arena and hblkhd bytes in
        // mmapped blocks, so their sum covers malloc as well as new.
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    // Largest gap allowed between rendered and expected samples in the deviation checks.
    constexpr float tolerance = 2.0e-6f;

    struct Violations
    {
        std::size_t allocations = 0, frees = 0, locks = 0;
        // Signed, since the heap may also shrink during the run.
        std::ptrdiff_t heapGrowth = 0;
    };

    // Renders with everything but the stage's own work set up beforehand, so
    // that only the audio path is under watch.
    Violations renderGuarded (juce::AudioBuffer<float>& buffer, int blockSize,
                              const std::function<void (juce::AudioBuffer<float>&)>& process)
    {
        const std::vector<int> blocks { blockSize };
        Violations v;
        // Heap use is read before and after the guarded scope, so only the rendering lies between
        // the two readings.
        const auto heapBefore = heapInUse();

        {
            kvtest::AllocationGuard guard;
            kvtest::processInBlocks (buffer, blocks, process);
            // The counts are read while the guard is still alive, before its scope ends.
            v.allocations = guard.allocations();
            v.frees = guard.deallocations();
            v.locks = guard.locks();
        }

        v.heapGrowth = (std::ptrdiff_t) heapInUse() - (std::ptrdiff_t) heapBefore;
        return v;
    }

    // All four counts must be zero: no allocation, free, lock or net heap growth.
    void expectClean (const Violations& v)
    {
        EXPECT_EQ (v.allocations, 0u);
        EXPECT_EQ (v.frees, 0u);
        EXPECT_EQ (v.locks, 0u);
        EXPECT_EQ (v.heapGrowth, 0);
    }
}

TEST (KVNoises, NoiseGainIsMinus4Point9Decibels)
{
    // 0.5688529 is 10^(-4.9 / 20).
    EXPECT_FLOAT_EQ (KVNoises::NOISE_GAIN, 0.5688529f);
    EXPECT_FLOAT_EQ (1.2f * KVNoises::NOISE_GAIN, fullNoise);
    EXPECT_NEAR (fullNoise, 0.6826f, 1.0e-4f);
}

TEST (KVNoises, SilentSettingsLeaveTheBlockUntouchedAndDecodeNothing)
{
    KVNoises noises;
    noises.prepareToPlay (recordingRate, 512);
    // Amount 0 on a valid type and a bad-cable level of 0: nothing may be added.
    noises.setNoise (1, 0.0f);
    noises.setBadCable (0.0f);
    noises.setPlaying (true);

    auto signal = kvtest::whiteNoise (44100, 0.5f, 3);
    auto processed = signal;
    // Rendered in blocks of 333 samples.
    render (noises, processed, 333);

    // memcmp requires bit-identical samples, not merely close ones.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (0, std::memcmp (signal.getReadPointer (c), processed.getReadPointer (c), sizeof (float) * (size_t) signal.getNumSamples()));

    // A loop that was silent has not moved: raised now, it starts at its top.
    noises.setNoise (2, 1.0f);
    auto out = silence (4410);
    render (noises, out);
    // The type-2 loop, read from index 0, under the 10 ms ramp from silence to full level.
    EXPECT_LT (deviation (out, 0, 4410, loops().noise[2], 0, ramped (0.0f, fullNoise)), tolerance);
}

TEST (KVNoises, NoiseFollowsTypeAndAmountOnlyWhileTheHostPlays)
{
    struct Case
    {
        int type;
        float amount;
        int voice;
    };
    // Types 0 to 2 select the loop with the same index. 3 and -1 are outside that range and must
    // give silence. Amount 0.5 halves the gain.
    const Case cases[] = { { 0, 1.0f, 0 }, { 1, 1.0f, 1 }, { 2, 1.0f, 2 }, { 1, 0.5f, 1 }, { 3, 1.0f, -1 }, { -1, 1.0f, -1 } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String ("type ") + juce::String (k.type) + ", amount " + juce::String (k.amount));
        KVNoises noises;
        noises.prepareToPlay (recordingRate, 512);
        noises.setNoise (k.type, k.amount);
        noises.setPlaying (false);

        auto stopped = silence (4410);
        render (noises, stopped);
        EXPECT_EQ (stopped.getMagnitude (0, stopped.getNumSamples()), 0.0f); // all channels

        noises.setPlaying (true);
        auto playing = silence (8820);
        render (noises, playing);

        noises.setPlaying (false);
        auto fading = silence (4410);
        render (noises, fading);

        if (k.voice < 0)
        {
            // For out-of-range types, playing and fading together must stay exactly silent.
            EXPECT_EQ (playing.getMagnitude (0, playing.getNumSamples()) + fading.getMagnitude (0, fading.getNumSamples()), 0.0f);
            continue;
        }

        // The chosen loop ran on while stopped, unheard; then it fades in
        // with the transport, plays at its gain, and fades out over 10 ms.
        const auto& loop = loops().noise[k.voice];
        const auto gain = fullNoise * k.amount;
        // Loop offset 4410: the 4410 stopped samples moved the loop on, so playback starts
        // mid-recording, under a ramp from 0.
        EXPECT_LT (deviation (playing, 0, 8820, loop, 4410, ramped (0.0f, gain)), tolerance);
        // Fading continues at 4410 + 8820 and ramps from the playing gain down to 0 over 441
        // samples.
        EXPECT_LT (deviation (fading, 0, 4410, loop, 4410 + 8820, ramped (gain, 0.0f)), tolerance);
        // After the ramp, the rest of the stopped buffer must be exactly zero.
        EXPECT_EQ (fading.getMagnitude (ramp, fading.getNumSamples() - ramp), 0.0f);
    }
}

TEST (KVNoises, TypeChangeCrossFadesAndTheLoopResumesWhereItStopped)
{
    KVNoises noises;
    noises.prepareToPlay (recordingRate, 512);
    noises.setPlaying (true);
    noises.setNoise (1, 1.0f);

    // 20 blocks of 512, so 10240 samples per segment.
    constexpr int segment = 20 * 512;
    auto first = silence (segment), second = silence (segment), third = silence (segment);
    render (noises, first);
    noises.setNoise (0, 1.0f);
    render (noises, second);
    noises.setNoise (1, 1.0f);
    render (noises, third);

    const auto& typeI = loops().noise[0];
    const auto& typeII = loops().noise[1];
    // Past its opening ramp, Type II (index 1) plays at full level, with the loop index equal to
    // the output index.
    EXPECT_LT (deviation (first, ramp, segment - ramp, typeII, ramp, constant (fullNoise)), tolerance);

    // Type II fades out while Type I fades in from its start; then Type I alone.
    const auto fadeOut = ramped (fullNoise, 0.0f);
    const auto fadeIn = ramped (0.0f, fullNoise);
    float crossFade = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < segment; ++i)
        {
            const auto expected = fadeOut (i) * typeII.getSample (c, segment + i) + fadeIn (i) * typeI.getSample (c, i);
            crossFade = juce::jmax (crossFade, std::abs (second.getSample (c, i) - expected));
        }

    EXPECT_LT (crossFade, tolerance);

    // Type II was decoded for one more block while fading out, and resumes
    // exactly there.
    const auto resumeAt = segment + 512;
    float back = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < segment; ++i)
        {
            const auto expected = fadeIn (i) * typeII.getSample (c, resumeAt + i)
                                  + (i < 512 ? fadeOut (i) * typeI.getSample (c, segment + i) : 0.0f);
            back = juce::jmax (back, std::abs (third.getSample (c, i) - expected));
        }

    EXPECT_LT (back, tolerance);
}

TEST (KVNoises, LoopsKeepTheirRecordedPitchAtOtherRates)
{
    const auto& loop = loops().noise[0];

    for (double rate : { 22050.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        KVNoises noises;
        noises.prepareToPlay (rate, 512);
        noises.setNoise (0, 1.0f);
        noises.setPlaying (true);

        // One second of output at each rate.
        const auto length = (int) rate;
        auto out = silence (length);
        render (noises, out);

        // Correlate the last half second with the recording read at
        // 44100 / rate input samples per output sample.
        const auto step = recordingRate / rate;
        double xy = 0.0, xx = 0.0, yy = 0.0;

        for (int i = length / 2; i < length; ++i)
        {
            // The step is input samples per output sample: at 48000 Hz it is 0.91875, so output
            // sample 30000 reads position 27562.5, halfway between recording samples 27562 and
            // 27563.
            const auto position = i * step;
            const auto index = (int) position;
            const auto frac = (float) (position - index);
            const auto a = loop.getSample (0, index), b = loop.getSample (0, index + 1);
            const double expected = a + frac * (b - a);
            const double actual = out.getSample (0, i);
            xy += expected * actual;
            xx += expected * expected;
            yy += actual * actual;
        }

        // The resampler's two-pole low-pass shifts the phase of the top
        // octave a little; a wrong ratio would decorrelate completely.
        EXPECT_GT (xy / std::sqrt (xx * yy), 0.8);
        // The RMS ratio of output to reference must be within 15% of fullNoise, so resampling
        // keeps the loop's level.
        EXPECT_NEAR (std::sqrt (yy / xx), fullNoise, 0.15 * fullNoise);
    }
}

TEST (KVNoises, BadCableWandersBetweenAQuarterAndSevenQuartersOfItsLevel)
{
    KVNoises noises;
    noises.prepareToPlay (recordingRate, 512);
    noises.setBadCable (1.0f);
    noises.setPlaying (false); // the bad cable ignores the transport

    // Eight seconds at 44.1 kHz.
    const auto length = 8 * 44100;
    auto out = silence (length);
    render (noises, out);

    const auto& loop = loops().badCable;
    float lowest = 10.0f, highest = 0.0f;
    int measured = 0;

    // Past the gain ramp and the oscillator's first glide up from 0.
    for (int i = 2000; i < length; ++i)
    {
        const auto left = loop.getSample (0, i), right = loop.getSample (1, i);

        // Near-zero loop samples are skipped, since dividing by them would blow tiny differences
        // up.
        if (std::abs (left) < 1.0e-3f || std::abs (right) < 1.0e-3f)
            continue;

        // The output over 1.2 × the loop sample is the modulation factor at sample i. Output and
        // loop indices match, so the bad cable starts at its loop's beginning.
        const auto scaleLeft = out.getSample (0, i) / (1.2f * left);
        const auto scaleRight = out.getSample (1, i) / (1.2f * right);
        ASSERT_NEAR (scaleLeft, scaleRight, 1.0e-3f) << "sample " << i; // one modulation for both sides
        lowest = juce::jmin (lowest, scaleLeft);
        highest = juce::jmax (highest, scaleLeft);
        ++measured;
    }

    EXPECT_GT (measured, 10000);
    // The factor must stay between 0.25 and 1.75, with a 0.001 margin.
    EXPECT_GE (lowest, 0.25f - 1.0e-3f);
    EXPECT_LT (highest, 1.75f + 1.0e-3f);
    EXPECT_GT (highest - lowest, 0.1f); // it wanders
}

TEST (KVNoises, AudioPathNeitherAllocatesNorLocksAtAnyHostRate)
{
    for (double rate : kvtest::hostSampleRates)
    {
        for (int block : kvtest::hostBlockSizes)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            KVNoises noises;
            noises.prepareToPlay (rate, block);
            noises.setBadCable (1.0f);
            noises.setNoise (0, 1.0f);
            noises.setPlaying (true);

            // 0.3 s of output at each rate.
            auto out = silence ((int) (rate * 0.3));
            int done = 0;

            // Type changes and transport stops mid-run: cross-fades, fades.
            const std::function<void (juce::AudioBuffer<float>&)> process = [&] (juce::AudioBuffer<float>& b) {
                // Index of the 50 ms interval reached before and after this block; at 48 kHz an
                // interval is 2400 samples. Entering interval n selects type n % 3 and stops the
                // transport when n % 4 == 3, so intervals 1 to 6 give types 1, 2, 0, 1, 2, 0 and a
                // stop at 3. If one block crosses several boundaries, only the last one's settings
                // apply.
                const auto before = done / (int) (rate * 0.05);
                done += b.getNumSamples();
                const auto after = done / (int) (rate * 0.05);

                if (after != before)
                {
                    noises.setNoise (after % 3, 1.0f);
                    noises.setPlaying (after % 4 != 3);
                }

                noises.processBlock (b);
            };

            expectClean (renderGuarded (out, block, process));
            EXPECT_TRUE (kvtest::allFiniteAndNormal (out));
            // Sound must still come through, so a stage that output silence would fail here.
            EXPECT_GT (kvtest::rms (out, 0), 0.005f);
        }
    }
}

TEST (KVNoises, LargerHostBlocksThanPreparedAreServedWithoutAllocating)
{
    KVNoises small, large;

    for (auto* n : { &small, &large })
    {
        // small is prepared for 64-sample blocks and large for 4096, the size both then receive.
        n->prepareToPlay (48000.0, n == &small ? 64 : 4096);
        n->setNoise (2, 1.0f);
        n->setPlaying (true);
    }

    // 24000 samples is half a second at 48 kHz.
    auto expected = silence (24000), out = silence (24000);
    render (large, expected, 4096);

    // small gets blocks 64 times larger than it was prepared for, under the allocation guard.
    expectClean (renderGuarded (out, 4096, [&] (juce::AudioBuffer<float>& b) { small.processBlock (b); }));

    // Same loop, same resampler: the block split does not change the sound.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (c, i), expected.getSample (c, i), 1.0e-6f) << i;
}

TEST (KVNoises, EveryLoopPlaysThroughItsEndWithoutAllocating)
{
    // Whole loops, so that the decoder meets every kind of frame and the seek
    // back to the start.
    for (int voice = 0; voice < 4; ++voice)
    {
        SCOPED_TRACE (voice < 3 ? "noise " + juce::String (voice) : juce::String ("bad cable"));
        // Voices 0 to 2 are the noise loops, and 3 is the bad cable.
        const auto isNoise = voice < 3;
        KVNoises noises;
        noises.prepareToPlay (recordingRate, 512);
        noises.setPlaying (true);

        if (isNoise)
            noises.setNoise (voice, 1.0f);
        else
            noises.setBadCable (1.0f);

        const auto& loop = isNoise ? loops().noise[voice] : loops().badCable;
        const auto wrap = loop.getNumSamples();
        // One full loop plus 4410 samples, so playback crosses the loop's end.
        auto out = silence (wrap + 4410);
        expectClean (renderGuarded (out, 512, [&] (juce::AudioBuffer<float>& b) { noises.processBlock (b); }));
        EXPECT_TRUE (kvtest::allFiniteAndNormal (out));

        if (isNoise)
        {
            // An 8820-sample window centred on the wrap point. deviation wraps the loop index, so
            // the expected signal continues from the loop's start. The bad cable is only checked
            // for allocations and finite output.
            EXPECT_LT (deviation (out, wrap - 4410, 2 * 4410, loop, wrap - 4410, constant (fullNoise)), tolerance);
        }
    }
}

TEST (KVNoises, InstancesShareOneDecodingOfTheRecordings)
{
    // The first instance decodes the recordings, as it is made; a further
    // one only adds its own players and buffers.
    KVNoises first;
    first.prepareToPlay (recordingRate, 512);
    const auto heapWithOne = heapInUse();

    KVNoises second;
    second.prepareToPlay (recordingRate, 512);
    const auto added = (std::ptrdiff_t) heapInUse() - (std::ptrdiff_t) heapWithOne;
    // A second instance may add less than 256 KiB of heap.
    EXPECT_LT (added, 256 * 1024);

    // Each keeps its own place in the shared loop: the second starts at the
    // top, its voice and the transport fading in together.
    first.setNoise (0, 1.0f);
    first.setPlaying (true);
    auto ahead = silence (4410);
    // first is moved 4410 samples into loop 0 before the second one starts.
    render (first, ahead);

    for (auto* noises : { &first, &second })
    {
        // Setting again what first already plays must not restart it.
        noises->setNoise (0, 1.0f);
        noises->setPlaying (true);
    }

    auto a = silence (8820), b = silence (8820);
    render (first, a);
    render (second, b);

    const auto& loop = loops().noise[0];
    // Output index ramp maps to loop index 4410 + ramp, so first continues where it was, at full
    // level.
    EXPECT_LT (deviation (a, ramp, 8820 - ramp, loop, 4410 + ramp, constant (fullNoise)), tolerance);
    const auto rise = ramped (0.0f, 1.0f);
    // The second instance's voice ramp and transport ramp multiply. At i = 220 each is 221/441 ≈
    // 0.501, so the gain is about 0.251 × fullNoise.
    EXPECT_LT (deviation (b, 0, 8820, loop, 0, [&] (int i) { return fullNoise * rise (i) * rise (i); }), tolerance);
}

TEST (KVNoises, ProcessorPlaysNoiseOnlyWithAPlayingTransportButBadCableAlways)
{
    using Mode = kvtest::FakePlayHead::Mode;

    // Builds a processor with its own fake play head in the given mode and sets NOISE and
    // BAD_CABLE. It renders four seconds of silence and returns the summed RMS of both channels.
    const auto levelWith = [] (Mode mode, float noise, float badCable) {
        kvtest::FakePlayHead playHead { mode };
        KVProcessor processor;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (44100.0, 512);
        kvtest::setParameter (processor, KVParameterId::NOISE, noise);
        kvtest::setParameter (processor, KVParameterId::BAD_CABLE, badCable);

        auto out = silence (4 * 44100);
        kvtest::processInBlocks (processor, out, { 512 });
        return kvtest::rms (out, 0) + kvtest::rms (out, 1);
    };

    const auto playing = levelWith (Mode::playing, 1.0f, 0.0f);
    EXPECT_GT (playing, 0.01f);
    // Stopped and no-position must both stay below a tenth of the playing level.
    EXPECT_LT (levelWith (Mode::stopped, 1.0f, 0.0f), 0.1f * playing);
    EXPECT_LT (levelWith (Mode::noPosition, 1.0f, 0.0f), 0.1f * playing);

    // The bad cable alone must be audible in every transport mode.
    for (auto mode : { Mode::playing, Mode::stopped, Mode::noPosition })
        EXPECT_GT (levelWith (mode, 0.0f, 1.0f), 0.001f);
}

// A host that reports the transport only when it changes: the hiss plays on
// through the blocks without a position and stops with the next report.
TEST (KVNoises, HissFollowsTheLastReportedTransport)
{
    using Mode = kvtest::FakePlayHead::Mode;
    constexpr double rate = 48000.0;
    // window is 10 ms at 48 kHz. fade, 20 ms, is skipped at the start of each check.
    constexpr int block = 64, window = 480, fade = 2 * window;
    kvtest::FakePlayHead playHead;
    KVProcessor processor;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, block);
    kvtest::setParameter (processor, KVParameterId::NOISE, 1.0f);

    // The report in the first block, then a second or half a second of none.
    const auto runAfter = [&] (Mode report, int numSamples) {
        auto out = silence (numSamples);
        // Two views onto out's channels, the first block and the rest, so the report and the
        // blocks without a position write into one buffer.
        juce::AudioBuffer<float> first (out.getArrayOfWritePointers(), 2, 0, block);
        juce::AudioBuffer<float> rest (out.getArrayOfWritePointers(), 2, block, numSamples - block);
        playHead.mode = report;
        kvtest::processInBlocks (processor, first, { block });
        playHead.mode = Mode::noPosition;
        kvtest::processInBlocks (processor, rest, { block });
        return out;
    };

    // One second after a playing report, every 480-sample window past the fade must carry hiss.
    const auto playing = runAfter (Mode::playing, (int) rate);

    for (int start = fade; start + window <= playing.getNumSamples(); start += window)
        ASSERT_GT (kvtest::rms (playing, 0, start, window), 0.01f) << "window at " << start;

    // The same processor, now told stopped: from sample 960 on, both channels must be exactly
    // silent.
    const auto stopped = runAfter (Mode::stopped, (int) rate / 2);
    EXPECT_EQ (kvtest::peak (stopped, 0, fade) + kvtest::peak (stopped, 1, fade), 0.0f);
}
