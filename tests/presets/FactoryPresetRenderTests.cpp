/*
 * Renders every factory preset, plus the default, through the processor at 44.1 kHz and 96 kHz,
 * and checks that the output stays finite, audible and bounded. testSignal builds a fixed mix of
 * tones and noise. render loads one preset's state into a new processor, processes the signal in
 * 512-sample blocks and reduces the result to a Measured. The test gathers the presets from the
 * shared manager and prints one table row per preset before checking each measurement.
 */
#include "presets/KVPresetFormat.h"
#include "presets/KVPresetManager.h"
#include "processor/KVProcessor.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
    // The test signal: three tones and a little noise, about -7 dBFS peak,
    // so saturation, noise and dynamics all have something to act on.
    juce::AudioBuffer<float> testSignal (double sampleRate, int numSamples)
    {
        // The amplitudes add up to at most 0.25 + 0.125 + 0.0625 + 0.03 = 0.4675, about -6.6 dBFS,
        // so the input itself can never clip.
        auto signal = kvtest::sine (sampleRate, 220.0, 0.25f, numSamples);
        const auto mid = kvtest::sine (sampleRate, 1000.0, 0.125f, numSamples);
        const auto high = kvtest::sine (sampleRate, 4000.0, 0.0625f, numSamples);
        const auto noise = kvtest::whiteNoise (numSamples, 0.03f);

        // Channel c of each tone and of the noise is added into channel c of the signal, so all
        // four buffers must have at least as many channels as signal.
        for (int c = 0; c < signal.getNumChannels(); ++c)
        {
            signal.addFrom (c, 0, mid, c, 0, numSamples);
            signal.addFrom (c, 0, high, c, 0, numSamples);
            signal.addFrom (c, 0, noise, c, 0, numSamples);
        }

        return signal;
    }

    // The -200 dB floor turns a silent output into a finite number, so the "silent" check compares
    // real values instead of minus infinity.
    float db (float gain) { return juce::Decibels::gainToDecibels (gain, -200.0f); }

    struct Measured
    {
        float peakDb = 0.0f;      // output peak, dBFS
        float rmsChangeDb = 0.0f; // output RMS relative to the input's
        bool finite = true;
    };

    // Renders two seconds and measures the last second, after the chain's
    // smoothing and look-ahead have settled.
    Measured render (KVPreset& preset, double sampleRate)
    {
        // Each render builds its own processor, so no state carries over between presets or
        // between the two sample rates.
        KVProcessor processor;
        auto stream = preset.getDataStream();
        processor.readStateInformation (stream.get());

        constexpr int blockSize = 512;
        // At 44100 Hz this gives 88200 samples, and settled is 44100.
        const auto numSamples = (int) (2.0 * sampleRate);
        const auto settled = numSamples / 2;

        processor.prepareToPlay (sampleRate, blockSize);

        const auto input = testSignal (sampleRate, numSamples);
        auto output = input;
        // Only the copy is processed in place; input stays untouched as the RMS reference.
        kvtest::processInBlocks (processor, output, { blockSize });

        Measured m;
        m.finite = kvtest::allFiniteAndNormal (output);

        float peak = 0.0f, inRms = 0.0f, outRms = 0.0f;

        // Two channels are assumed. The peak spans the whole output, warm-up included, while each
        // RMS is averaged over the two channels.
        for (int c = 0; c < 2; ++c)
        {
            peak = juce::jmax (peak, kvtest::peak (output, c));
            inRms += kvtest::rms (input, c, settled) / 2.0f;
            outRms += kvtest::rms (output, c, settled) / 2.0f;
        }

        m.peakDb = db (peak);
        // A difference of levels in dB is a ratio: an output RMS half the input's gives about -6
        // dB.
        m.rmsChangeDb = db (outRms) - db (inRms);
        return m;
    }
}

TEST (FactoryPresetRender, EveryPresetIsAudibleFiniteAndBounded)
{
    juce::SharedResourcePointer<KVPresetManager> manager;

    std::vector<std::pair<juce::String, KVPreset*>> presets;

    // The user category is skipped, so preset files in the home folder cannot change the count.
    for (auto& [category, list] : manager->presetsByCategory)
        if (category != KVPresetFormat::userCategory)
            for (auto& preset : list)
                presets.emplace_back (category, preset.get());

    presets.emplace_back ("", manager->getDefaultPreset());
    // The factory categories hold 45 presets, and the default makes 46.
    ASSERT_EQ (presets.size(), 46u);

    // This one-second signal is rendered only to print the header; it is not passed through any
    // preset.
    const auto reference = testSignal (44100.0, 44100);
    std::printf ("input: peak %.1f dBFS, RMS %.1f dBFS; output peak in dBFS, RMS change in dB\n",
                 (double) db (kvtest::peak (reference, 0)), (double) db (kvtest::rms (reference, 0)));
    std::printf ("%-16s %-28s %10s %10s %10s %10s\n", "category", "preset",
                 "peak 44k", "dRMS 44k", "peak 96k", "dRMS 96k");

    for (const auto& [category, preset] : presets)
    {
        SCOPED_TRACE ((category + "/" + preset->name).toStdString());
        const auto at44 = render (*preset, 44100.0);
        const auto at96 = render (*preset, 96000.0);

        std::printf ("%-16s %-28s %10.1f %10.1f %10.1f %10.1f\n", category.toRawUTF8(), preset->name.toRawUTF8(),
                     (double) at44.peakDb, (double) at44.rmsChangeDb, (double) at96.peakDb, (double) at96.rmsChangeDb);

        // A preset fails at either rate if its RMS drops more than 24 dB below the input's, or if
        // its peak reaches 12 dBFS.
        for (const auto& m : { at44, at96 })
        {
            EXPECT_TRUE (m.finite);
            EXPECT_GE (m.rmsChangeDb, -24.0f) << "silent";
            EXPECT_LT (m.peakDb, 12.0f) << "runs away";
        }
    }
}
