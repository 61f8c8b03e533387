/*
 * Times one tape section at a time through one template, runSection. It takes the section's
 * control setter as a member-function pointer, together with a rest value and an up value. The
 * first benchmark argument chooses between those two values and the second sets the block size.
 * Each iteration restores the same stereo noise block from a kept copy before processing it in
 * place, and realtime is reported at 48 kHz.
 */
#include "dsp/AgeSection.h"
#include "dsp/BiasTilt.h"
#include "dsp/LevelDependentLowPass.h"
#include "dsp/TapeSaturation.h"

#include "BenchSupport.h"

// The tape model's sections one at a time at 48 kHz, stereo noise at half
// scale: the control at rest (argument 0) and up (argument 1), in blocks of
// 512 and 64. "realtime" is seconds of audio per CPU second.
namespace
{
    constexpr double sampleRate = 48000.0;

    template <typename Section>
    void runSection (benchmark::State& state, void (Section::*set) (float), float restValue, float upValue)
    {
        const auto blockSize = (int) state.range (1);
        Section section;
        (section.*set) (state.range (0) != 0 ? upValue : restValue);
        // The control is set before prepare. AgeSection's prepare resets its ramp to the target,
        // so there the chosen value holds from the first sample.
        section.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

        const auto input = kvbench::noiseBlock (blockSize, 0.5f);
        // Allocated once at two channels, matching the noise block, so the timed copy does not
        // allocate.
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            section.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        kvbench::reportRealTime (state, blockSize, sampleRate);
    }
}

static void TapeSectionSaturation (benchmark::State& state) { runSection (state, &TapeSaturation::setDirt, 0.0f, 0.8f); }
static void TapeSectionLevelLowPass (benchmark::State& state) { runSection (state, &LevelDependentLowPass::setFrequencyResponse, 0.0f, 0.7f); }
static void TapeSectionAge (benchmark::State& state) { runSection (state, &AgeSection::setAge, 0.0f, 0.7f); }
// BiasTilt rests at 0.5 rather than 0, unlike the other three sections.
static void TapeSectionBiasTilt (benchmark::State& state) { runSection (state, &BiasTilt::setBias, 0.5f, 0.8f); }

// ArgsProduct runs all four pairs: up 0 and up 1, each at blocks of 512 and 64.
BENCHMARK (TapeSectionSaturation)->ArgNames ({ "up", "block" })->ArgsProduct ({ { 0, 1 }, { 512, 64 } });
BENCHMARK (TapeSectionLevelLowPass)->ArgNames ({ "up", "block" })->ArgsProduct ({ { 0, 1 }, { 512, 64 } });
BENCHMARK (TapeSectionAge)->ArgNames ({ "up", "block" })->ArgsProduct ({ { 0, 1 }, { 512, 64 } });
BENCHMARK (TapeSectionBiasTilt)->ArgNames ({ "up", "block" })->ArgsProduct ({ { 0, 1 }, { 512, 64 } });
