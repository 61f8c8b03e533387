#include "processor/KVProcessor.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <cmath>

// A new sample rate must keep "Azimuth X", "Azimuth Y" and "Delay time" in
// effect, mapped for the new rate, with no glide towards them.
TEST (KVProcessorStageSettings, SampleRateChangeKeepsAzimuthAndDelayTime)
{
    KVProcessor processor;
    kvtest::setParameter (processor, KVParameterId::AZIMUTH_X, 1.0f);
    kvtest::setParameter (processor, KVParameterId::AZIMUTH_Y, 1.0f);
    kvtest::setParameter (processor, KVParameterId::DELAY_TIME, 0.5f);
    processor.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    const double fs = 96000.0;
    processor.prepareToPlay (fs, 512);

    auto runStage = [] (auto& stage, juce::AudioBuffer<float>& buffer) {
        kvtest::processInBlocks (buffer, { 512 }, [&] (auto& b) { stage.processBlock (b); });
    };

    // "Delay time" 0.5 is 0.167 s at any rate, and the head starts there.
    juce::AudioBuffer<float> echo (2, 17000);
    echo.clear();
    echo.setSample (0, 0, 1.0f);
    runStage (*processor.glitchPitch, echo);

    int loudest = 0;

    for (int i = 0; i < echo.getNumSamples(); ++i)
        if (std::abs (echo.getSample (0, i)) > std::abs (echo.getSample (0, loudest)))
            loudest = i;

    EXPECT_NEAR (loudest, 0.167 * fs, 3.0);
    EXPECT_GT (std::abs (echo.getSample (0, loudest)), 0.5f);

    // "Azimuth X" 1: the full low-pass (around 8 kHz on the right) takes
    // most of an 18 kHz tone; the shelf alone would take at most 3.9 dB.
    auto tone = kvtest::sine (fs, 18000.0, 0.5f, (int) fs / 4);
    const auto toneRms = kvtest::rms (tone, 1);
    runStage (*processor.azimuth, tone);
    EXPECT_LT (kvtest::rms (tone, 1, (int) fs / 8), 0.3f * toneRms);

    // Flatten the filters again (their modulation settles within a quarter
    // second) so that a slow ramp shows the lag of each sample: "Azimuth Y"
    // 1 lags the left channel by R = fs / 277 samples, give or take R / 7.
    kvtest::setParameter (processor, KVParameterId::AZIMUTH_X, 0.0f);
    juce::AudioBuffer<float> quiet (2, (int) fs / 2);
    quiet.clear();
    runStage (*processor.azimuth, quiet);

    constexpr float slope = 1.0e-6f;
    const auto cut = 0.8912509f;
    const auto R = (float) fs / 277.0f;
    juce::AudioBuffer<float> ramp (2, (int) fs);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < ramp.getNumSamples(); ++i)
            ramp.setSample (c, i, (float) i * slope);

    runStage (*processor.azimuth, ramp);

    // In double: near sample 96 000 one step of a float is 0.0078 samples.
    for (int i = 1000; i < ramp.getNumSamples(); i += 97)
    {
        const auto left = i - ramp.getSample (0, i) / ((double) cut * slope);
        const auto right = i - ramp.getSample (1, i) / ((double) cut * slope);
        EXPECT_GE (left, 6.0 * R / 7.0 - 0.05) << i;
        EXPECT_LE (left, 8.0 * R / 7.0 + 0.05) << i;
        EXPECT_NEAR (right, 1.0, 0.05) << i;
    }
}
