#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/KVAzimuth.h"
#include "dsp/KVCassette.h"
#include "dsp/KVGlitchPitch.h"
#include "dsp/KVNoises.h"
#include "dsp/KVVoltageProblem.h"
#include "parameters/KVParameterId.h"
#include "presets/KVPresetManager.h"
#include "processor/KVAnimationClock.h"
#include "processor/KVCurrentPreset.h"
#include "processor/KVPowerMixer.h"
#include "processor/KVVuReadings.h"

#include <atomic>
#include <memory>

class KVProcessor : public juce::AudioProcessor,
                    private juce::AudioProcessorValueTreeState::Listener
{
public:
    KVProcessor();
    ~KVProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    // Host bypass: as "Power" off, the input delayed by the latency, faded.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Applies a preset stream: only a valid tree with exactly seventeen
    // children replaces the parameter state; anything else is ignored.
    void readStateInformation (juce::InputStream* stream);

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The members below are shared with the editor: the controls attach to
    // the parameter state, each display gets the one object it shows.
    juce::AudioProcessorValueTreeState parameterState;

    std::unique_ptr<KVAzimuth> azimuth;
    std::unique_ptr<KVVoltageProblem> voltageProblem;
    std::unique_ptr<KVCassette> cassette;
    std::unique_ptr<KVGlitchPitch> glitchPitch;
    std::unique_ptr<KVNoises> noises;

    juce::SharedResourcePointer<KVPresetManager> presetManager;

    // Saved with the host state; the editor's label follows it.
    KVCurrentPreset currentPreset;

    KVAnimationClock animationClock;
    KVVuReadings vuReadings;

    // The editor's last height: a new editor opens at it (message thread only).
    int editorHeight = 500;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    enum class StateSource
    {
        preset,
        host
    };
    juce::ValueTree parameterTreeFrom (const juce::ValueTree& source, StateSource origin) const;

    void process (juce::AudioBuffer<float>& buffer, bool bypassed);
    void processChunk (juce::AudioBuffer<float>& buffer);
    float currentValue (const char* parameterId) const;

    std::atomic<bool> stereo { true };

    // How far the output is folded to mono: 0 stereo, 1 mono, ramped between.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> monoFold { 0.0f };

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGain { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain { 0.0f };

    std::atomic<float> inputGainTarget { 1.0f };
    std::atomic<float> outputGainTarget { 1.0f };
    std::atomic<float> wetProportionTarget { 1.0f };

    KVPowerMixer powerMixer;
    float mixerWetProportion = 1.0f;
    bool hostBypassed = false;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVProcessor)
};

// Normalised level (0..1) to linear gain, 0.01 (-40 dB) .. 4 (+12 dB), 1 at 0.5.
float levelToGain (float level);
