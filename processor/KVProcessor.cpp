#include "KVProcessor.h"

#include "dsp/NoDenormals.h"
#include "editor/KVEditor.h"
#include "parameters/KVParameterTree.h"
#include "presets/KVPresetFormat.h"
#include "processor/KVHostStateReader.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace
{
    constexpr float gainRampSeconds = 0.01f;
    constexpr float monoFoldSeconds = 0.01f;
    constexpr float inputCeiling = 1.0e6f; // +120 dBFS

    // Host state: the whole parameter tree plus the preset shown on the deck.
    const juce::Identifier presetCategoryProperty { "presetCategory" };
    const juce::Identifier presetNameProperty { "presetName" };

    // A stored value as the number its parameter takes: an integer stays one
    // (presets may hold "Noise type" so), anything else becomes the float the
    // parameter reads, widened. Nothing when that float is not finite.
    std::optional<juce::var> asNumber (const juce::var& value)
    {
        if (value.isInt())
            return value;

        const auto number = (float) value;

        if (! std::isfinite (number))
            return std::nullopt;

        return juce::var ((double) number);
    }

    // The host state holds values as text, written from an integer ("1") or
    // from a widened float ("0.5", "1.0"); any other text is no number.
    std::optional<juce::var> numberFromText (const juce::var& value)
    {
        const auto number = KVHostStateReader::readNumber (value.toString());

        if (! number.has_value() || number->isInt())
            return number;

        return asNumber (*number);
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

    // A NaN or infinity from the host would poison every filter and delay
    // line for good; it is heard as silence instead. Finite samples far
    // beyond any audio level are held at the ceiling: near the float limit
    // the sums inside the filters overflow and poison them the same way.
    // Both sides are checked in one branch-free pass first, as nearly every
    // block needs no repair.
    void guardInput (float* left, float* right, int numSamples)
    {
        const auto isOutside = [] (float sample) { return ! (std::abs (sample) <= inputCeiling) ? 1 : 0; };
        int outside = 0;

        for (int i = 0; i < numSamples; ++i)
            outside |= isOutside (left[i]) | isOutside (right[i]);

        if (outside == 0)
            return;

        for (auto* samples : { left, right })
            for (int i = 0; i < numSamples; ++i)
                if (isOutside (samples[i]) != 0)
                    samples[i] = std::isfinite (samples[i]) ? std::copysign (inputCeiling, samples[i]) : 0.0f;
    }

    // Both channels end as (left + right) / 2; while the switch ramps, each
    // moves towards that by the fold's amount.
    void foldToMono (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& fold,
                     juce::AudioBuffer<float>& buffer)
    {
        const auto numSamples = buffer.getNumSamples();

        if (fold.isSmoothing())
        {
            auto* left = buffer.getWritePointer (0);
            auto* right = buffer.getWritePointer (1);

            for (int i = 0; i < numSamples; ++i)
            {
                // Exact at both ends of the ramp: the channels meet at 1.
                const auto amount = fold.getNextValue();
                const auto mid = 0.5f * (left[i] + right[i]) * amount;
                left[i] = left[i] * (1.0f - amount) + mid;
                right[i] = right[i] * (1.0f - amount) + mid;
            }
        }
        else if (fold.getTargetValue() > 0.0f)
        {
            auto* left = buffer.getWritePointer (0);
            auto* right = buffer.getWritePointer (1);

            for (int i = 0; i < numSamples; ++i)
                left[i] = right[i] = (left[i] + right[i]) * 0.5f;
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
      parameterState (*this, nullptr, KVParameterTree::type, createParameterLayout()),
      azimuth (std::make_unique<KVAzimuth>()),
      voltageProblem (std::make_unique<KVVoltageProblem>()),
      cassette (std::make_unique<KVCassette>()),
      glitchPitch (std::make_unique<KVGlitchPitch>()),
      noises (std::make_unique<KVNoises>())
{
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

    auto addFloat = [&layout] (const char* id, float defaultValue) {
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

// Silent input does not make silent output: the hiss plays while the host
// does, the crackle always, and the delay's echoes last as long as its
// feedback lets them. None of it ends at a time a host could be told once.
double KVProcessor::getTailLengthSeconds() const { return std::numeric_limits<double>::infinity(); }

bool KVProcessor::acceptsMidi() const { return false; }
bool KVProcessor::producesMidi() const { return false; }
bool KVProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* KVProcessor::createEditor() { return new KVEditor (*this); }
bool KVProcessor::hasEditor() const { return true; }
int KVProcessor::getNumPrograms() { return 1; }
int KVProcessor::getCurrentProgram() { return 0; }
void KVProcessor::setCurrentProgram (int) {}
const juce::String KVProcessor::getProgramName (int) { return currentPreset.get().currentPresetName; }
void KVProcessor::changeProgramName (int, const juce::String&) {}

bool KVProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannels() == 2 && layouts.getMainOutputChannels() == 2;
}

//==============================================================================
void KVProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto preset = currentPreset.get();
    auto state = parameterState.copyState();
    state.setProperty (presetCategoryProperty, preset.currentPresetCategory, nullptr);
    state.setProperty (presetNameProperty, preset.currentPresetName, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KVProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A project is outside data: read by our reader of the shape we write,
    // not by the framework's general XML parser, which such data can hang,
    // overflow or lead past the block's end.
    const auto block = KVHostStateReader::read (data, (size_t) juce::jmax (0, sizeInBytes));

    if (! block.isValid())
        return;

    // Any root type: earlier builds wrote the type of the last preset applied.
    // A block without any of our parameters is not ours.
    const auto isOurs = std::any_of (block.begin(), block.end(), [this] (const juce::ValueTree& child) { return parameterState.getParameter (child[KVParameterTree::idProperty].toString()) != nullptr; });
    const auto state = parameterTreeFrom (block, StateSource::host);

    if (! isOurs || ! state.isValid())
        return;

    currentPreset.set (block[presetCategoryProperty].toString(),
                       block.getProperty (presetNameProperty, KVPresetFormat::defaultPresetName).toString());

    // replaceState swaps the tree under the state's own lock.
    parameterState.replaceState (state);
}

void KVProcessor::readStateInformation (juce::InputStream* stream)
{
    jassert (stream != nullptr);

    // Vetted here as well as by the callers: no stream, however broken, reaches
    // the framework's reader unchecked.
    const auto data = KVPresetManager::readUserPresetData (*stream);
    juce::MemoryInputStream vetted (data, false);
    const auto tree = KVPresetFormat::readPresetTree (vetted);

    if (! tree.isValid())
        return;

    if (const auto state = parameterTreeFrom (tree, StateSource::preset); state.isValid())
        parameterState.replaceState (state);
}

// The tree in the one shape the parameter state keeps, whatever it came from,
// so that the host state and the presets saved from it stay readable: type
// "parameters", one "PARAM" child per parameter with its identifier and a
// number. Children come in the source's order (of repeated identifiers the
// last value counts, as the parameter state would read them), then the
// parameters the source lacks in layout order: a preset sets them to their
// defaults, a host block leaves them as they are. A child without a value
// stands for the default. Other children and properties are dropped. Invalid
// when a value is not a finite number.
juce::ValueTree KVProcessor::parameterTreeFrom (const juce::ValueTree& source, StateSource origin) const
{
    const auto defaultValue = [] (const juce::RangedAudioParameter& parameter) {
        return juce::var ((double) parameter.convertFrom0to1 (parameter.getDefaultValue()));
    };

    juce::ValueTree tree (KVParameterTree::type);

    for (const auto& child : source)
    {
        const auto id = child[KVParameterTree::idProperty].toString();
        const auto* parameter = parameterState.getParameter (id);

        if (parameter == nullptr)
            continue;

        auto number = std::optional<juce::var> (defaultValue (*parameter));

        if (const auto* value = child.getPropertyPointer (KVParameterTree::valueProperty))
            number = origin == StateSource::host ? numberFromText (*value) : asNumber (*value);

        if (! number.has_value())
            return {};

        auto entry = tree.getChildWithProperty (KVParameterTree::idProperty, id);

        if (! entry.isValid())
        {
            entry = juce::ValueTree (KVParameterTree::childType, { { KVParameterTree::idProperty, id } });
            tree.appendChild (entry, nullptr);
        }

        entry.setProperty (KVParameterTree::valueProperty, *number, nullptr);
    }

    for (auto* id : KVParameterId::all)
    {
        if (tree.getChildWithProperty (KVParameterTree::idProperty, id).isValid())
            continue;

        const auto value = origin == StateSource::host ? juce::var ((double) currentValue (id))
                                                       : defaultValue (*parameterState.getParameter (id));
        tree.appendChild (juce::ValueTree (KVParameterTree::childType, { { KVParameterTree::idProperty, id }, { KVParameterTree::valueProperty, value } }), nullptr);
    }

    return tree;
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
    monoFold.reset (sampleRate, monoFoldSeconds);
    monoFold.setCurrentAndTargetValue (stereo.load() ? 0.0f : 1.0f);

    vuReadings.prepare (sampleRate);

    // The stages that delay the signal at the default settings; the rest
    // pass it through at once.
    const auto latency = azimuth->getLatencyInSamples() + cassette->getLatencyInSamples()
                         + glitchPitch->getLatencyInSamples();

    // The proportion is set before preparing, whose reset then starts the
    // crossfade at it: an instance prepared with "Power" off or while the
    // host bypasses it starts dry instead of fading over from the processed
    // signal.
    mixerWetProportion = currentValue (KVParameterId::POWER) > 0.5f && ! hostBypassed ? 1.0f : 0.0f;
    powerMixer.setWetProportion (mixerWetProportion);
    powerMixer.prepare (sampleRate, maxBlock, latency);

    setLatencySamples (latency);
}

void KVProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void KVProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The stages keep running behind the dry signal, so that leaving the
    // bypass fades back into a processed signal that never stopped.
    process (buffer, true);
}

void KVProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    NoDenormals noDenormals;
    hostBypassed = bypassed;

    if (buffer.getNumChannels() < 2 || preparedBlockSize <= 0)
        return;

    inputGain.setTargetValue (inputGainTarget.load());
    outputGain.setTargetValue (outputGainTarget.load());
    monoFold.setTargetValue (stereo.load() ? 0.0f : 1.0f);

    const auto wet = bypassed ? 0.0f : wetProportionTarget.load();

    if (wet != mixerWetProportion)
    {
        mixerWetProportion = wet;
        powerMixer.setWetProportion (wet);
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

    guardInput (buffer.getWritePointer (0), buffer.getWritePointer (1), n);

    powerMixer.pushDrySamples (buffer);

    noises->setPlaying (animationClock.advanceAnimationClock (getPlayHead(), n, getSampleRate()));

    applyGain (inputGain, buffer);

    azimuth->processBlock (buffer);
    voltageProblem->processBlock (buffer);
    cassette->processBlock (buffer);
    glitchPitch->processBlock (buffer);
    noises->processBlock (buffer);

    applyGain (outputGain, buffer);
    foldToMono (monoFold, buffer);

    vuReadings.updateVuReadings (buffer);

    powerMixer.mixWetSamples (buffer);
}
