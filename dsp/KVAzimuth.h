#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

#include "KVOscillator.h"

// Azimuth error of a skewed playback head: one channel lags the other by a
// small wandering delay ("Azimuth Y"), and the treble of both channels dulls
// and flutters ("Azimuth X").
class KVAzimuth
{
public:
    // The treble filters of one channel: a high shelf always heard in full
    // and a low-pass mixed in by the azimuth amount, both following the
    // filter oscillator sample by sample.
    struct ChannelFilter
    {
        void prepare (double newSampleRate, int maximumBlockSize);

        // Redesigns both filters for modulation o and cutoff offset k; a
        // value equal to the last one designed for changes nothing.
        void setModulation (float o, float cutoffOffset);

        // Shelf output blended towards the low-passed shelf output by amount.
        float processSample (float x, float amount);

        juce::dsp::IIR::Filter<float> shelf;
        juce::dsp::StateVariableTPTFilter<float> lowPass;

    private:
        double sampleRate = 44100.0;
        float shelfCos = 1.0f, shelfTwoSin = 0.0f, maximumCutoff = 20000.0f;
        float designedModulation = 0.0f, designedOffset = 0.0f;
        bool designed = false;
    };

    KVAzimuth();

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void processBlock (juce::AudioBuffer<float>& buffer);

    void setAzimuthX (float value);
    void setAzimuthY (float value);

    // Applies pending settings and lets the amount start at its target.
    void snapToTargets();

private:
    void applyPendingSettings();

    float sampleRate = 44100.0f;
    KVOscillator delayOscillator;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> delayLine { 1024 };
    KVOscillator filterOscillator;
    std::vector<ChannelFilter> channelFilters;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount { 0.0f };
    juce::AudioBuffer<float> modulation;
    std::atomic<float> azimuthX { 0.0f }, azimuthY { 0.5f };
    std::atomic<bool> azimuthXChanged { false }, azimuthYChanged { false };

    friend struct KVAzimuthProbe; // lets tests read the smoothed amount

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVAzimuth)
};
