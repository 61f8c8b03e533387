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
    // with pushSample / popSample (same samples, same arithmetic), but is
    // inlined here, stores time forwards and wraps without integer division.
    struct LagrangeDelay
    {
        void prepare (int maximumDelayInSamples);

        void pushSample (int channel, float sample) noexcept
        {
            auto& position = writePosition[(size_t) channel];
            position = position + 1 < totalSize ? position + 1 : 0;
            data[(size_t) channel][(size_t) position] = sample;
        }

        // A negative delay keeps the line's previous one.
        float popSample (int channel, float delayInSamples) noexcept
        {
            if (delayInSamples >= 0.0f)
                setDelay (delayInSamples);

            // The four taps, newest first, counted back from the latest sample.
            auto index1 = writePosition[(size_t) channel] - delayInt;
            auto index2 = index1 - 1;
            auto index3 = index2 - 1;
            auto index4 = index3 - 1;

            if (index4 < 0)
            {
                index1 = wrap (index1);
                index2 = wrap (index2);
                index3 = wrap (index3);
                index4 = wrap (index4);
            }

            const auto* samples = data[(size_t) channel].data();
            return interpolate (samples[index1], samples[index2], samples[index3], samples[index4]);
        }

        // The block's samples through channel c, each read at its own delay
        // and scaled by gain: what push and pop sample by sample give.
        void process (int channel, float* samples, const float* delays, int numSamples, float gain) noexcept;

    private:
        void setDelay (float delayInSamples) noexcept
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

        // The taps' weights at the current fraction, newest first.
        std::array<float, 4> weights() const noexcept
        {
            const auto d1 = delayFrac - 1.f;
            const auto d2 = delayFrac - 2.f;
            const auto d3 = delayFrac - 3.f;
            return { -d1 * d2 * d3 / 6.f, d2 * d3 * 0.5f, -d1 * d3 * 0.5f, d1 * d2 / 6.f };
        }

        float interpolate (float value1, float value2, float value3, float value4) const noexcept
        {
            const auto c = weights();
            return value1 * c[0] + delayFrac * (value2 * c[1] + value3 * c[2] + value4 * c[3]);
        }

        // At the longest delay the oldest tap lies a line's length and one
        // more behind the write position: one turn is not always enough.
        int wrap (int index) const noexcept
        {
            while (index < 0)
                index += totalSize;

            return index;
        }

        void write (int channel, const float* samples, int numSamples) noexcept;
        void readAtFixedDelay (int channel, float* samples, int numSamples, float gain) const noexcept;
        void readRunsAtFixedDelay (int channel, float* samples, int numSamples, float gain, int firstNewest) const noexcept;

        // process for delays that vary, or that reach too far to write the
        // block before reading it.
        void processWandering (int channel, float* samples, const float* delays, int numSamples, float gain) noexcept;

        // Reads from the start of a block whose delays vary, as far as it can
        // four samples at a time; returns how many samples it read.
        int readFourAtATime (const float* ring, int last, float* samples, const float* delays, int numSamples, float gain) noexcept;

        std::array<std::vector<float>, 2> data;
        std::array<int, 2> writePosition {};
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
        // and damping term; eight floats with the spare one, so that the
        // block designs write whole vectors.
        struct alignas (16) Design
        {
            float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, g = 0.0f, h = 1.0f, spare = 0.0f;

            bool isFlatShelf() const noexcept { return b0 == 1.0f && b1 == a1 && b2 == a2; }
        };

        void prepare (double newSampleRate, int maximumBlockSize);

        // The designs for modulation o and cutoff offset k of up to a
        // prepared block, one per sample, kept in `designs`. A block whose
        // modulation holds at the value last designed for is not designed
        // again: then `held` is set and `design` serves every sample.
        // Designing ahead keeps the costly functions out of the filters'
        // feedback loops.
        void designBlock (const float* o, float cutoffOffset, int numSamples) noexcept;

        // The framework's designs, one value at a time: the reference for
        // the block designs and their portable form.
        Design makeDesign (float o, float cutoffOffset) const noexcept;

        // Shelf output blended towards the low-passed shelf output by amount.
        float processSample (float x, float amount, const Design& d) noexcept
        {
            return filterStep (x, amount, d, lowPassR2, shelfState1, shelfState2, lowPassState1, lowPassState2);
        }

        static float filterStep (float x, float amount, const Design& d, float r2,
                                 float& shelf1, float& shelf2, float& lowPass1, float& lowPass2) noexcept
        {
            const auto shelved = shelveStep (x, d, shelf1, shelf2);
            return shelved + (lowPassStep (shelved, d, r2, lowPass1, lowPass2) - shelved) * amount;
        }

        using Amount = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

        // processSample for both channels, one amount step per sample, with
        // every state in registers: kept in the records, each step would
        // wait for the last one's store and load. Sample i's design is
        // designs[i * step].
        static void processPair (ChannelFilter& left, ChannelFilter& right, float* leftSamples, float* rightSamples,
                                 const Design* leftDesigns, int leftStep, const Design* rightDesigns, int rightStep,
                                 Amount& amount, int numSamples) noexcept;

        float shelve (float x, const Design& d) noexcept { return shelveStep (x, d, shelfState1, shelfState2); }

        // A block through the shelf with one design, its state in registers.
        void shelveBlock (float* samples, const Design& d, int numSamples) noexcept
        {
            auto state1 = shelfState1, state2 = shelfState2;

            for (int i = 0; i < numSamples; ++i)
                samples[i] = shelveStep (samples[i], d, state1, state2);

            shelfState1 = state1;
            shelfState2 = state2;
        }

        // Both channels' shelves through their held designs, side by side in
        // one vector: each lane does shelveStep's arithmetic. The low-passes
        // sleep meanwhile: it keeps the outputs for them, as keepForLowPass does.
        static void shelveHeldPair (ChannelFilter& left, ChannelFilter& right, float* leftSamples, float* rightSamples, int numSamples) noexcept;

        static float shelveStep (float x, const Design& d, float& state1, float& state2) noexcept
        {
            const auto shelved = d.b0 * x + state1;
            state1 = d.b1 * x - d.a1 * shelved + state2;
            state2 = d.b2 * x - d.a2 * shelved;
            return shelved;
        }

        float lowPass (float x, const Design& d) noexcept { return lowPassStep (x, d, lowPassR2, lowPassState1, lowPassState2); }

        static float lowPassStep (float x, const Design& d, float r2, float& state1, float& state2) noexcept
        {
            const auto highPassed = d.h * (x - state1 * (d.g + r2) - state2);
            const auto bandPassed = highPassed * d.g + state1;
            state1 = highPassed * d.g + bandPassed;
            const auto lowPassed = bandPassed * d.g + state2;
            state2 = bandPassed * d.g + lowPassed;
            return lowPassed;
        }

        // True while the shelf passes the signal unchanged: flat, at rest.
        bool shelfIsIdentity() const noexcept
        {
            return held && design.isFlatShelf() && shelfState1 == 0.0f && shelfState2 == 0.0f;
        }

        // While the amount is 0 the low-pass is not heard and sleeps; it
        // keeps the latest shelf outputs with their designs and, on waking,
        // runs over them from rest, so that its state is the one it would
        // have had. Sample i's design is designs[i * step].
        void keepForLowPass (const float* shelved, const Design* designs, int step, int numSamples) noexcept;
        void wakeLowPass() noexcept;

        std::vector<Design> designs;
        Design design;
        bool held = false;
        bool lowPassAsleep = false;

    private:
        // keepForLowPass's terms and positions, its samples already in place.
        void keepTermsForLowPass (const Design* designs, int step, int numSamples) noexcept;
        void designRun (const float* o, float cutoffOffset, int numSamples) noexcept;

        float shelfState1 = 0.0f, shelfState2 = 0.0f;
        float lowPassState1 = 0.0f, lowPassState2 = 0.0f, lowPassR2 = 0.0f;
        double sampleRate = 44100.0;
        float shelfCos = 1.0f, shelfTwoSin = 0.0f, maximumCutoff = 20000.0f;
        float designedModulation = 0.0f, designedOffset = 0.0f;
        std::vector<float> scratch; // the block designs' steps
        // A ring of the latest shelf outputs and their low-pass terms.
        std::vector<float> recentShelved, recentG, recentH;
        int recentPosition = 0;
        // How many of the latest low-pass terms are heldG and heldH.
        int heldSamples = 0;
        float heldG = 0.0f, heldH = 0.0f;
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
    static void shelveOnly (ChannelFilter& filter, float* samples, const ChannelFilter::Design* designs, int step, int numSamples);

    float sampleRate = 44100.0f;
    KVOscillator delayOscillator;
    LagrangeDelay delayLine;
    KVOscillator filterOscillator;
    std::vector<ChannelFilter> channelFilters;
    ChannelFilter::Amount amount { 0.0f };
    juce::AudioBuffer<float> modulation;
    std::atomic<float> azimuthX { 0.0f }, azimuthY { 0.5f };
    std::atomic<bool> azimuthXChanged { false }, azimuthYChanged { false };

    friend struct KVAzimuthProbe; // lets tests read the smoothed amount

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVAzimuth)
};
