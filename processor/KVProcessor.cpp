#include "KVProcessor.h"

#include "editor/KVEditor.h"

namespace
{
    constexpr int presetChildCount = 17;
    constexpr float gainRampSeconds = 0.01f;
    constexpr int extraLatencySamples = 3;
    constexpr float vuAttackMs = 1525.3f;
    constexpr float vuReleaseMs = 981.8f;
    constexpr float vuTakenDb = -100.0f;

    // Host state: the whole parameter tree plus the preset shown on the deck.
    const juce::Identifier presetCategoryProperty { "presetCategory" };
    const juce::Identifier presetNameProperty { "presetName" };

    void raiseToAtLeast (std::atomic<float>& held, float value) noexcept
    {
        auto old = held.load();

        while (old < value && ! held.compare_exchange_weak (old, value))
        {
        }
    }

    float wrapPhase (float phase) noexcept
    {
        return phase < 0.0f ? phase - std::floor (phase) : phase;
    }

    void applyGain (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& gain,
                    juce::AudioBuffer<float>& buffer)
    {
        const auto numSamples = buffer.getNumSamples();

        if (gain.isSmoothing())
        {
            auto* left = buffer.getWritePointer (0);
            auto* right = buffer.getWritePointer (1);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto g = gain.getNextValue();
                left[i] *= g;
                right[i] *= g;
            }
        }
        else
        {
            buffer.applyGain (0, numSamples, gain.getTargetValue());
        }
    }
}

float levelToGain (float level)
{
    // Skew that puts gain 1 in the middle of the range.
    static const juce::NormalisableRange<float> gainRange { 0.01f, 4.0f, 0.0f, 0.4972927f };
    return gainRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, level));
}

//==============================================================================
KVProcessor::KVProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState (*this, nullptr, "parameters", createParameterLayout()),
      azimuth (std::make_unique<KVAzimuth>()),
      voltageProblem (std::make_unique<KVVoltageProblem>()),
      cassette (std::make_unique<KVCassette>()),
      glitchPitch (std::make_unique<KVGlitchPitch>()),
      noises (std::make_unique<KVNoises>())
{
    powerMixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    powerMixer.setWetMixProportion (1.0f);

    for (auto* id : KVParameterId::all)
        parameterState.addParameterListener (id, this);
}

KVProcessor::~KVProcessor()
{
    for (auto* id : KVParameterId::all)
        parameterState.removeParameterListener (id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout KVProcessor::createParameterLayout()
{
    using namespace KVParameterId;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const char* id, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, id, 0.0f, 1.0f, defaultValue));
    };

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { STEREO, 0 }, STEREO, true));
    addFloat (AZIMUTH_X, 0.0f);
    addFloat (AZIMUTH_Y, 0.5f);
    addFloat (DELAY_TIME, 0.0f);
    addFloat (DELAY_FEEDBACK, 0.0f);
    addFloat (NOISE, 0.0f);
    addFloat (BAD_CABLE, 0.0f);
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { NOISE_TYPE, 0 }, NOISE_TYPE,
                                                              juce::StringArray { "Type I", "Type II", "Type III" }, 0));
    addFloat (AGE, 0.0f);
    addFloat (BIAS, 0.5f);
    addFloat (DIRT, 0.0f);
    addFloat (FREQUENCY_RESPONSE, 0.0f);
    addFloat (DEPTH, 0.0f);
    addFloat (RATE, 0.0f);
    addFloat (JITTER, 0.0f);
    addFloat (INPUT_LEVEL, 0.5f);
    addFloat (OUTPUT_LEVEL, 0.5f);
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { POWER, 0 }, POWER, true));
    return layout;
}

const juce::String KVProcessor::getName() const { return "Kalvorine"; }
void KVProcessor::releaseResources() {}
double KVProcessor::getTailLengthSeconds() const { return 0.0; }
bool KVProcessor::acceptsMidi() const { return false; }
bool KVProcessor::producesMidi() const { return false; }
bool KVProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* KVProcessor::createEditor() { return new KVEditor (*this); }
bool KVProcessor::hasEditor() const { return true; }
int KVProcessor::getNumPrograms() { return 1; }
int KVProcessor::getCurrentProgram() { return 0; }
void KVProcessor::setCurrentProgram (int) {}
const juce::String KVProcessor::getProgramName (int) { return {}; }
void KVProcessor::changeProgramName (int, const juce::String&) {}

bool KVProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannels() == 2 && layouts.getMainOutputChannels() == 2;
}

//==============================================================================
void KVProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameterState.copyState();
    state.setProperty (presetCategoryProperty, currentPresetCategory, nullptr);
    state.setProperty (presetNameProperty, currentPresetName, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KVProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // A host may call this on any thread: the tree is read under its lock.
    if (xml == nullptr || ! xml->hasTagName (parameterState.copyState().getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    currentPresetCategory = state.getProperty (presetCategoryProperty).toString();
    currentPresetName = state.getProperty (presetNameProperty, "DEFAULT").toString();
    state.removeProperty (presetCategoryProperty, nullptr);
    state.removeProperty (presetNameProperty, nullptr);

    // replaceState swaps the tree under the state's own lock.
    parameterState.replaceState (state);
}

void KVProcessor::readStateInformation (juce::InputStream* stream)
{
    jassert (stream != nullptr);

    // Vetted here as well as by the callers: no stream, however broken, reaches
    // the framework's reader unchecked.
    const auto data = KVPresetManager::readUserPresetData (*stream);
    const auto tree = juce::ValueTree::readFromData (data.getData(), data.getSize());

    if (tree.isValid() && tree.getNumChildren() == presetChildCount)
    {
        parameterState.replaceState (tree);
    }
}

//==============================================================================
float KVProcessor::currentValue (const char* parameterId) const
{
    return parameterState.getRawParameterValue (parameterId)->load();
}

void KVProcessor::parameterChanged (const juce::String& parameterID, float value)
{
    const auto hash = parameterID.hashCode64();

    if (hash == KVParameterHash::STEREO)
        stereo.store (value > 0.5f);
    else if (hash == KVParameterHash::AZIMUTH_X)
        azimuth->setAzimuthX (value);
    else if (hash == KVParameterHash::AZIMUTH_Y)
        azimuth->setAzimuthY (value);
    else if (hash == KVParameterHash::DELAY_TIME)
        glitchPitch->setDelayTime (value);
    else if (hash == KVParameterHash::DELAY_FEEDBACK)
        glitchPitch->setFeedback (value);
    else if (hash == KVParameterHash::NOISE)
        noises->setNoise ((int) currentValue (KVParameterId::NOISE_TYPE), value);
    else if (hash == KVParameterHash::BAD_CABLE)
        noises->setBadCable (value);
    else if (hash == KVParameterHash::NOISE_TYPE)
        noises->setNoise ((int) currentValue (KVParameterId::NOISE_TYPE), currentValue (KVParameterId::NOISE));
    else if (hash == KVParameterHash::AGE)
        cassette->setAge (value);
    else if (hash == KVParameterHash::BIAS)
        cassette->setBias (value);
    else if (hash == KVParameterHash::DIRT)
        cassette->setDirt (value);
    else if (hash == KVParameterHash::FREQUENCY_RESPONSE)
        cassette->setFrequencyResponse (value);
    else if (hash == KVParameterHash::DEPTH)
        voltageProblem->setDepth (value);
    else if (hash == KVParameterHash::RATE)
        voltageProblem->setRate (value);
    else if (hash == KVParameterHash::JITTER)
        voltageProblem->setJitter (value);
    else if (hash == KVParameterHash::INPUT_LEVEL)
        inputGainTarget.store (levelToGain (value));
    else if (hash == KVParameterHash::OUTPUT_LEVEL)
        outputGainTarget.store (levelToGain (value));
    else if (hash == KVParameterHash::POWER)
        wetProportionTarget.store (value > 0.5f ? 1.0f : 0.0f);
}

//==============================================================================
void KVProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);
    preparedBlockSize = maxBlock;

    // The clock reads getSampleRate(): make it the rate given here even when
    // a caller prepares us without going through a wrapper.
    setRateAndBufferSizeDetails (sampleRate, maxBlock);

    azimuth->prepareToPlay (sampleRate, maxBlock);
    voltageProblem->prepareToPlay (sampleRate, maxBlock);
    cassette->prepareToPlay (sampleRate, maxBlock);
    glitchPitch->prepareToPlay (sampleRate, maxBlock);
    noises->prepareToPlay (sampleRate, maxBlock);

    // Preparation resets these stages or changes their mapping with the rate.
    azimuth->setAzimuthX (currentValue (KVParameterId::AZIMUTH_X));
    azimuth->setAzimuthY (currentValue (KVParameterId::AZIMUTH_Y));
    glitchPitch->setDelayTime (currentValue (KVParameterId::DELAY_TIME));
    azimuth->snapToTargets();
    glitchPitch->snapToTargets();

    inputGain.reset (sampleRate, gainRampSeconds);
    outputGain.reset (sampleRate, gainRampSeconds);
    inputGain.setCurrentAndTargetValue (levelToGain (currentValue (KVParameterId::INPUT_LEVEL)));
    outputGain.setCurrentAndTargetValue (levelToGain (currentValue (KVParameterId::OUTPUT_LEVEL)));

    vuBuffer.setSize (2, maxBlock);
    vuFilter.prepare ({ sampleRate, (juce::uint32) maxBlock, 2 });
    vuFilter.setAttackTime (vuAttackMs);
    vuFilter.setReleaseTime (vuReleaseMs);
    vuFilter.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::RMS);
    vuLeftNew.store (false);
    vuLeftDb.store (vuTakenDb);
    vuRightNew.store (false);
    vuRightDb.store (vuTakenDb);

    const auto latency = cassette->getLatencyInSamples() + extraLatencySamples;

    // The proportion is set before preparing, whose reset then starts the
    // crossfade at it: an instance prepared with "Power" off starts dry
    // instead of fading over from the processed signal.
    mixerWetProportion = currentValue (KVParameterId::POWER) > 0.5f ? 1.0f : 0.0f;
    powerMixer.setWetMixProportion (mixerWetProportion);
    powerMixer.prepare ({ sampleRate, (juce::uint32) maxBlock, 2 });
    powerMixer.setWetLatency ((float) latency);

    setLatencySamples (latency);
}

void KVProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2 || preparedBlockSize <= 0)
        return;

    inputGain.setTargetValue (inputGainTarget.load());
    outputGain.setTargetValue (outputGainTarget.load());

    const auto wet = wetProportionTarget.load();

    if (wet != mixerWetProportion)
    {
        mixerWetProportion = wet;
        powerMixer.setWetMixProportion (wet);
    }

    // Every step is sized for the prepared block: a host that sends more is
    // served in prepared-size pieces rather than overrunning the buffers.
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= preparedBlockSize)
    {
        processChunk (buffer);
        return;
    }

    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), 2, start,
                                        juce::jmin (preparedBlockSize, numSamples - start));
        processChunk (chunk);
    }
}

void KVProcessor::processChunk (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();

    // A NaN or infinity from the host would poison every filter and delay
    // line for good; it is heard as silence instead.
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < n; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, 2);

    powerMixer.pushDrySamples (block);

    noises->setPlaying (advanceAnimationClock (n));

    applyGain (inputGain, buffer);

    azimuth->processBlock (buffer);
    voltageProblem->processBlock (buffer);
    cassette->processBlock (buffer);
    glitchPitch->processBlock (buffer);
    noises->processBlock (buffer);

    applyGain (outputGain, buffer);

    if (! stereo.load())
    {
        if (n > 0)
        {
            buffer.addFrom (0, 0, buffer, 1, 0, n);
            buffer.copyFrom (1, 0, buffer, 0, 0, n);
        }

        buffer.applyGain (0.5f);
    }

    updateVuReadings (buffer);

    powerMixer.mixWetSamples (block);
}

//==============================================================================
bool KVProcessor::advanceAnimationClock (int numSamples)
{
    auto* head = getPlayHead();

    if (head == nullptr)
        return false;

    const auto position = head->getPosition();

    if (! position.hasValue() || ! position->getIsPlaying())
        return false;

    const auto fs = getSampleRate();

    if (fs <= 0.0)
        return false;

    const auto n = (float) numSamples;

    // One counter turn per 2000 s of playback.
    const auto turnSamples = (float) juce::roundToInt (2000.0 * fs);
    auto phase = counterPhase.load();

    while (! counterPhase.compare_exchange_weak (phase, std::fmod ((n + phase * turnSamples) / turnSamples, 1.0f)))
    {
    }

    // 70 s of play, then 2 s of rewind.
    const auto playSamples = juce::roundToInt (70.0 * fs);
    const auto rewindSamples = juce::roundToInt (fs + fs);
    cycleSample = (cycleSample + numSamples) % (playSamples + rewindSamples);

    auto left = leftReelPhase.load();
    auto right = rightReelPhase.load();

    if (cycleSample < playSamples)
    {
        const auto position01 = (float) cycleSample / (float) playSamples;
        const auto s = 1.5f - position01;
        tapePosition.store (position01);
        left = std::fmod (left + (float) (numSamples / ((double) s * 2.5 * fs)), 1.0f);
        right = std::fmod (right + (float) (numSamples / ((double) (1.0f / s) * 2.5 * fs)), 1.0f);
    }
    else
    {
        const auto position01 = 1.0f - ((float) cycleSample - (float) playSamples) / (float) rewindSamples;
        const auto s = 1.5f - position01;
        tapePosition.store (position01);
        left = wrapPhase (std::fmod ((left + 1.0f) - (float) (numSamples / ((double) s * fs)), 1.0f));
        right = wrapPhase (std::fmod ((right + 1.0f) - (float) (numSamples / ((double) (1.0f / s) * fs)), 1.0f));
    }

    leftReelPhase.store (left);
    rightReelPhase.store (right);
    return true;
}

void KVProcessor::updateVuReadings (const juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    vuBuffer.setSize (2, n, false, false, true);

    const auto input = juce::dsp::AudioBlock<const float> (buffer).getSubsetChannelBlock (0, 2);
    auto output = juce::dsp::AudioBlock<float> (vuBuffer);
    vuFilter.process (juce::dsp::ProcessContextNonReplacing<float> (input, output));

    auto readingOf = [this, n] (int channel)
    {
        return juce::Decibels::gainToDecibels (vuBuffer.getMagnitude (channel, 0, n)) + 3.0f;
    };

    const auto left = readingOf (0);
    const auto right = readingOf (1);

    raiseToAtLeast (vuLeftDb, left);
    vuLeftNew.store (true);
    raiseToAtLeast (vuRightDb, right);
    vuRightNew.store (true);
}

bool KVProcessor::takeVuReading (std::atomic<bool>& isNew, std::atomic<float>& heldDb, float& reading)
{
    if (! isNew.load())
        return false;

    reading = heldDb.exchange (vuTakenDb);
    isNew.store (false);
    return true;
}
