#include "processor/KVVuReadings.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <iterator>

// The readings follow the framework's RMS ballistics filter with a square
// root per sample, as the needles were first driven, to within 0.01 dB: on
// bursts that start and stop mid-block, where the loudest moment of a block
// lies inside it, at any rate and block size.
TEST (KVVuReadings, ReadTheFrameworksRmsBallistics)
{
    for (double rate : kvtest::hostSampleRates)
    {
        for (int block : kvtest::hostBlockSizes)
        {
            KVVuReadings readings;
            readings.prepare (rate);

            juce::dsp::BallisticsFilter<float> reference;
            reference.prepare ({ rate, (juce::uint32) block, 2 });
            reference.setAttackTime (1525.3f);
            reference.setReleaseTime (981.8f);
            reference.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::RMS);
            juce::AudioBuffer<float> levels (2, block);

            // Loud noise, a fade-out, a quiet sine on one side, silence.
            const auto part = (int) (0.3 * rate) + block / 3;
            auto signal = kvtest::whiteNoise (4 * part, 0.9f, 4);
            signal.applyGainRamp (part, part, 1.0f, 0.0f);
            signal.clear (2 * part, 2 * part);
            const auto sine = kvtest::sine (rate, 440.0, 0.01f, part, 1);
            signal.copyFrom (1, 2 * part, sine, 0, 0, part);

            kvtest::processInBlocks (signal, { block }, [&] (juce::AudioBuffer<float>& b) {
                const auto n = b.getNumSamples();
                auto out = juce::dsp::AudioBlock<float> (levels).getSubBlock (0, (size_t) n);
                reference.process (juce::dsp::ProcessContextNonReplacing<float> (juce::dsp::AudioBlock<float> (b), out));

                readings.updateVuReadings (b);

                for (int c = 0; c < 2; ++c)
                {
                    const auto expected = juce::Decibels::gainToDecibels (levels.getMagnitude (c, 0, n)) + 3.0f;
                    const auto reading = readings.takeVuReading (c);
                    ASSERT_TRUE (reading.has_value());
                    ASSERT_NEAR (*reading, expected, 0.01f) << rate << " Hz, block " << block << ", ch " << c;
                }
            });
        }
    }
}

// The meter takes its reading every 25 ms, many blocks apart: the reading
// then is the loudest of the blocks since the last take, through rises,
// falls and takes landing after a quieter block.
TEST (KVVuReadings, ReadingTakenAfterSeveralBlocksIsTheirLoudest)
{
    constexpr double rate = 48000.0;

    for (int block : { 31, 64 })
    {
        KVVuReadings everyBlock, nowAndThen;
        everyBlock.prepare (rate);
        nowAndThen.prepare (rate);

        // Up to a swell and down again, then up to a smaller one.
        const auto part = (int) rate / 2;
        auto signal = kvtest::whiteNoise (4 * part, 0.8f, 9);
        signal.applyGainRamp (0, part, 0.0f, 1.0f);
        signal.applyGainRamp (part, part, 1.0f, 0.05f);
        signal.applyGainRamp (2 * part, 2 * part, 0.05f, 0.3f);

        const int takeAfter[] = { 1, 2, 3, 5, 8, 13 };
        int blocks = 0, takes = 0;
        float loudest[2] = { -200.0f, -200.0f };

        kvtest::processInBlocks (signal, { block }, [&] (juce::AudioBuffer<float>& b) {
            everyBlock.updateVuReadings (b);
            nowAndThen.updateVuReadings (b);

            for (int c = 0; c < 2; ++c)
                loudest[c] = juce::jmax (loudest[c], *everyBlock.takeVuReading (c));

            if (++blocks < takeAfter[takes % (int) std::size (takeAfter)])
                return;

            for (int c = 0; c < 2; ++c)
            {
                const auto reading = nowAndThen.takeVuReading (c);
                ASSERT_TRUE (reading.has_value());
                ASSERT_NEAR (*reading, loudest[c], 1.0e-4f) << "block " << block << ", take " << takes << ", ch " << c;
                loudest[c] = -200.0f;
            }

            blocks = 0;
            ++takes;
        });
    }
}
