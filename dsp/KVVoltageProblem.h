#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// Wow and flutter: both channels pass one delay of 0..40 ms that follows a
// sine LFO ("Rate", "Depth") plus a smoothed random jitter ("Jitter").
class KVVoltageProblem
{
public:
    KVVoltageProblem();

    void prepareToPlay (double sampleRate, int maximumBlockSize);
    void processBlock (juce::AudioBuffer<float>& buffer);

    void setDepth (float value);
    void setRate (float value);
    void setJitter (float value);

    // Two-channel delay line with first-order all-pass (Thiran)
    // interpolation. It computes exactly what juce::dsp::DelayLine<float,
    // Thiran> does with setDelay / pushSample / popSample (same positions,
    // same arithmetic), but is inlined here and wraps its positions without
    // integer division: the delay changes at every sample.
    struct ThiranDelay
    {
        void prepare (int maximumDelayInSamples);

        void setDelay (float delayInSamples) noexcept
        {
            settingFor (delayInSamples, totalSize, delayInt, delayFrac, alpha);
        }

        // What setDelay works out, for a run of delays at once, four at a
        // time.
        void computeSettings (const float* delays, int* wholes, float* fractions, float* alphas, int numSamples) const noexcept;

        // Each sample of one or two channels through the line at its setting
        // from computeSettings, as setDelay, pushSample and popSample would
        // take it, with the line's positions in registers.
        void process (float* const* channels, int numChannels, const int* wholes, const float* fractions,
                      const float* alphas, int numSamples) noexcept;

        void pushSample (int channel, float sample) noexcept
        {
            auto& position = writePosition[(size_t) channel];
            data[(size_t) channel][(size_t) position] = sample;
            position = position == 0 ? totalSize - 1 : position - 1;
        }

        float popSample (int channel) noexcept
        {
            auto& position = readPosition[(size_t) channel];
            auto index1 = position + delayInt;
            auto index2 = index1 + 1;

            if (index2 >= totalSize)
            {
                index1 %= totalSize;
                index2 %= totalSize;
            }

            const auto* samples = data[(size_t) channel].data();
            const auto value1 = samples[index1];
            const auto value2 = samples[index2];
            auto& previous = previousOutput[(size_t) channel];
            const auto output = delayFrac == 0 ? value1 : value2 + alpha * (value1 - previous);
            previous = output;

            position = position == 0 ? totalSize - 1 : position - 1;
            return output;
        }

        // What setting a delay of 0 and pushing and popping each sample
        // does: the samples go into the line and come out unchanged.
        void passThrough (int channel, const float* samples, int numSamples) noexcept;

    private:
        template <size_t numChannels>
        void processChannels (float* const* channels, const int* wholes, const float* fractions, const float* alphas,
                              int numSamples) noexcept;

        static void settingFor (float delayInSamples, int totalSize, int& whole, float& fraction, float& allPass) noexcept
        {
            const auto delay = juce::jlimit (0.0f, (float) (totalSize - 1), delayInSamples);
            whole = (int) delay; // not negative: truncation is floor
            fraction = delay - (float) whole;

            // Keep the fraction in [0.618, 1.618) where the all-pass behaves.
            if (fraction < 0.618f && whole >= 1)
            {
                fraction++;
                whole--;
            }

            allPass = (1 - fraction) / (1 + fraction);
        }

        std::array<std::vector<float>, 2> data;
        std::array<int, 2> writePosition {}, readPosition {};
        std::array<float, 2> previousOutput {};
        int totalSize = 4;
        int delayInt = 0;
        float delayFrac = 0.0f, alpha = 0.0f;
    };

private:
    struct ModulationState
    {
        double sampleRate = 44100.0;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> depth { 0.0f };
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> rate { 0.11f };
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> jitter { 0.0f };
        float depthSetting = 0.0f;
        float phase = 0.0f; // one LFO cycle per 2 units
        juce::Random random;
        int jitterCountdown = 0;
        int jitterLength = 0;
        int jitterPosition = 0;
        float jitterValue = 0.0f;
        float jitterStart = 0.0f;
        float jitterTarget = 0.0f;
    };

    void applySettings();

    // Each sample's delay in samples, for a piece of at most one prepared block.
    void computeDelays (float* delays, int numSamples, int segmentLength);
    void jitterCurveRun (float* out, int numSamples);

    // At "Depth" 0 the delay is 0 and the stage passes its input unchanged:
    // the LFO, the jitter and their random draws still advance exactly as
    // computeDelays would move them, so that waking is seamless.
    bool isNeutral() const;
    void advanceWhileNeutral (int numSamples, int segmentLength);
    void advanceJitterCurve (int numSamples);
    static void startJitterSegment (ModulationState& state, int segmentLength);
    static float phaseIncrement (const ModulationState& state, float rate);
    static void advancePhase (ModulationState& state, float increment);

    float samplesPerMs = 0.0f;
    std::unique_ptr<ModulationState> modulationState;
    ThiranDelay delayLine;

    // Per-sample work rows, one prepared block long.
    enum ScratchRow
    {
        delayRow,
        phaseRow,
        depthRow,
        jitterRow,
        curveRow,
        fractionRow,
        alphaRow,
        numScratchRows
    };

    juce::AudioBuffer<float> scratch;
    std::vector<int> delayWholes;
    std::atomic<float> depthInput { 0.0f }, rateInput { 0.0f }, jitterInput { 0.0f };
    std::atomic<bool> settingsChanged { false };

    friend struct KVVoltageProblemProbe; // lets tests read the modulation state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVVoltageProblem)
};
