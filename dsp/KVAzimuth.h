#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

#include "KVOscillator.h"

// Azimuth error of a skewed playback head: one channel lags the other by a
// small wandering delay ("Azimuth Y"), and the treble of both channels dulls
// and flutters ("Azimuth X").
class KVAzimuth
{
public:
    // Two-channel delay line with third-order Lagrange interpolation. It
    // computes exactly what juce::dsp::DelayLine<float, Lagrange3rd> does
    // with pushSample / popSample (same positions, same arithmetic), but is
    // inlined here and wraps its positions without integer division: the
    // line is read twice per sample at a new delay each time.
    struct LagrangeDelay
    {
        void prepare (int maximumDelayInSamples);

        void pushSample (int channel, float sample) noexcept
        {
            auto& position = writePosition[(size_t) channel];
            data[(size_t) channel][(size_t) position] = sample;
            position = position == 0 ? totalSize - 1 : position - 1;
        }

        // A negative delay keeps the line's previous one.
        float popSample (int channel, float delayInSamples) noexcept
        {
            if (delayInSamples >= 0.0f)
            {
                const auto delay = juce::jlimit (0.0f, (float) (totalSize - 1), delayInSamples);
                delayInt = (int) delay; // not negative: truncation is floor
                delayFrac = delay - (float) delayInt;

                // Centre the four taps around the read point.
                if (delayInt >= 1)
                {
                    delayFrac++;
                    delayInt--;
                }
            }

            auto& position = readPosition[(size_t) channel];
            auto index1 = position + delayInt;
            auto index2 = index1 + 1;
            auto index3 = index2 + 1;
            auto index4 = index3 + 1;

            if (index4 >= totalSize)
            {
                index1 %= totalSize;
                index2 %= totalSize;
                index3 %= totalSize;
                index4 %= totalSize;
            }

            const auto* samples = data[(size_t) channel].data();
            const auto value1 = samples[index1];
            const auto value2 = samples[index2];
            const auto value3 = samples[index3];
            const auto value4 = samples[index4];

            const auto d1 = delayFrac - 1.f;
            const auto d2 = delayFrac - 2.f;
            const auto d3 = delayFrac - 3.f;

            const auto c1 = -d1 * d2 * d3 / 6.f;
            const auto c2 = d2 * d3 * 0.5f;
            const auto c3 = -d1 * d3 * 0.5f;
            const auto c4 = d1 * d2 / 6.f;

            position = position == 0 ? totalSize - 1 : position - 1;

            return value1 * c1 + delayFrac * (value2 * c2 + value3 * c3 + value4 * c4);
        }

    private:
        std::array<std::vector<float>, 2> data;
        std::array<int, 2> writePosition {}, readPosition {};
        int totalSize = 4;
        int delayInt = 0;
        float delayFrac = 0.0f;
    };

    // The treble filters of one channel: a high shelf always heard in full
    // and a low-pass mixed in by the azimuth amount, both following the
    // filter oscillator sample by sample. The shelf is the cookbook design
    // in transposed direct form II, the low-pass the topology-preserving
    // state-variable filter (resonance 1/sqrt 2), both with the framework's
    // own single-precision arithmetic.
    struct ChannelFilter
    {
        // Shelf coefficients normalised by a0, and the low-pass's tangent
        // and damping term.
        struct Design
        {
            float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, g = 0.0f, h = 1.0f;
        };

        void prepare (double newSampleRate, int maximumBlockSize);

        // The designs for modulation o and cutoff offset k of up to a
        // prepared block, one per sample, kept in `designs`; a value equal
        // to the last one designed for is not designed again. Designing
        // ahead keeps the costly functions out of the filters' feedback loops.
        void designBlock (const float* o, float cutoffOffset, int numSamples) noexcept;

        // Shelf output blended towards the low-passed shelf output by amount.
        float processSample (float x, float amount, const Design& d) noexcept
        {
            const auto shelved = d.b0 * x + shelfState1;
            shelfState1 = d.b1 * x - d.a1 * shelved + shelfState2;
            shelfState2 = d.b2 * x - d.a2 * shelved;

            const auto highPassed = d.h * (shelved - lowPassState1 * (d.g + lowPassR2) - lowPassState2);
            const auto bandPassed = highPassed * d.g + lowPassState1;
            lowPassState1 = highPassed * d.g + bandPassed;
            const auto lowPassed = bandPassed * d.g + lowPassState2;
            lowPassState2 = bandPassed * d.g + lowPassed;

            return shelved + (lowPassed - shelved) * amount;
        }

        std::vector<Design> designs;

    private:
        Design makeDesign (float o, float cutoffOffset) noexcept;

        Design design;
        float shelfState1 = 0.0f, shelfState2 = 0.0f;
        float lowPassState1 = 0.0f, lowPassState2 = 0.0f, lowPassR2 = 0.0f;
        double sampleRate = 44100.0;
        float shelfCos = 1.0f, shelfTwoSin = 0.0f, maximumCutoff = 20000.0f;
        float designedModulation = 0.0f, designedOffset = 0.0f;
    };

    KVAzimuth();

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void processBlock (juce::AudioBuffer<float>& buffer);

    void setAzimuthX (float value);
    void setAzimuthY (float value);

    // Both channels lag by this at the default "Azimuth Y"; one of them
    // always does.
    int getLatencyInSamples() const;

    // Applies pending settings and lets the amount start at its target.
    void snapToTargets();

private:
    void applyPendingSettings();
    void processPiece (float* left, float* right, int numSamples);

    float sampleRate = 44100.0f;
    KVOscillator delayOscillator;
    LagrangeDelay delayLine;
    KVOscillator filterOscillator;
    std::vector<ChannelFilter> channelFilters;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount { 0.0f };
    juce::AudioBuffer<float> modulation;
    std::atomic<float> azimuthX { 0.0f }, azimuthY { 0.5f };
    std::atomic<bool> azimuthXChanged { false }, azimuthYChanged { false };

    friend struct KVAzimuthProbe; // lets tests read the smoothed amount

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVAzimuth)
};
