#include "processor/KVPowerMixer.h"
#include "processor/KVVuReadings.h"

#include "BenchSupport.h"

// The processor's own steps around the stages, each beside the framework
// building block it stands in for, at 48 kHz: "realtime" is seconds of audio
// per CPU second.
namespace
{
    constexpr double pathSampleRate = 48000.0;
    constexpr int mixerLatency = 150;

    // Runs `step` on the same noise block, of the benchmark's argument in length.
    template <typename Step>
    void runOnNoise (benchmark::State& state, Step&& step)
    {
        const auto block = (int) state.range (0);
        const auto input = kvbench::noiseBlock (block, 0.3f);
        auto buffer = input;

        for (auto _ : state)
        {
            step (input, buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        kvbench::reportRealTime (state, block, pathSampleRate);
    }

    void VuReadings (benchmark::State& state)
    {
        KVVuReadings readings;
        readings.prepare (pathSampleRate);

        runOnNoise (state, [&] (const auto& input, auto&) {
            readings.updateVuReadings (input);
            benchmark::DoNotOptimize (readings.takeVuReading (0));
        });
    }

    // The RMS ballistics filter with a root per sample, then a scan of each side.
    void VuFrameworkBallistics (benchmark::State& state)
    {
        juce::dsp::BallisticsFilter<float> filter;
        filter.prepare ({ pathSampleRate, (juce::uint32) state.range (0), 2 });
        filter.setAttackTime (1525.3f);
        filter.setReleaseTime (981.8f);
        filter.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::RMS);

        runOnNoise (state, [&] (const auto& input, auto& levels) {
            juce::dsp::AudioBlock<float> output (levels);
            filter.process (juce::dsp::ProcessContextNonReplacing<float> (juce::dsp::AudioBlock<const float> (input), output));
            benchmark::DoNotOptimize (juce::Decibels::gainToDecibels (levels.getMagnitude (0, 0, levels.getNumSamples())));
            benchmark::DoNotOptimize (juce::Decibels::gainToDecibels (levels.getMagnitude (1, 0, levels.getNumSamples())));
        });
    }

    // "Power" on and steady: the dry path is kept, nothing is mixed in.
    void PowerMixer (benchmark::State& state)
    {
        KVPowerMixer mixer;
        mixer.setWetProportion (1.0f);
        mixer.prepare (pathSampleRate, (int) state.range (0), mixerLatency);

        runOnNoise (state, [&] (const auto& input, auto& buffer) {
            mixer.pushDrySamples (input);
            mixer.mixWetSamples (buffer);
        });
    }

    void PowerFrameworkDryWetMixer (benchmark::State& state)
    {
        juce::dsp::DryWetMixer<float> mixer { 8192 };
        mixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
        mixer.setWetMixProportion (1.0f);
        mixer.prepare ({ pathSampleRate, (juce::uint32) state.range (0), 2 });
        mixer.setWetLatency ((float) mixerLatency);

        runOnNoise (state, [&] (const auto& input, auto& buffer) {
            mixer.pushDrySamples (juce::dsp::AudioBlock<const float> (input));
            mixer.mixWetSamples (juce::dsp::AudioBlock<float> (buffer));
        });
    }
}

BENCHMARK (VuReadings)->Arg (64)->Arg (512);
BENCHMARK (VuFrameworkBallistics)->Arg (64)->Arg (512);
BENCHMARK (PowerMixer)->Arg (64)->Arg (512);
BENCHMARK (PowerFrameworkDryWetMixer)->Arg (64)->Arg (512);
