// Renders the demo loop (or full-scale noise) through the demo's settings and
// every preset at several rates and block sizes, with the random modulation
// seeded alike, and prints one hash per render. Run it before and after a
// change that must not alter the sound and compare the lines; with --out it
// also writes each render as raw 32-bit floats, for measuring how far two
// builds differ; with --compare it reads such a folder back and prints how
// far each render lies from it (largest difference of a sample, dBFS).
//
// With --stage the signal goes through one stage (or one tape-model section)
// alone instead of the whole processor: a change to that stage is measured on
// the same input as its reference, whatever the stages before it do.
//
// usage: kalvorine-fingerprint [--input demo|noise] [--rates 44100,96000]
//                              [--blocks 64,512] [--out FOLDER] [--compare FOLDER]
//                              [--stage azimuth|voltage|saturation|lowpass|age|bias|limiter|glitch|noises]

#include "host/KVDemoLoop.h"
#include "host/KVRender.h"
#include "dsp/KVRandomSeed.h"
#include "presets/KVPresetFormat.h"
#include "processor/KVProcessor.h"
#include "tests/support/EveryControl.h"
#include "tests/support/FakePlayHead.h"

#include <iostream>
#include <limits>

namespace
{
    struct Setting
    {
        juce::String name;
        juce::String category, preset;                      // a preset, applied first
        std::vector<std::pair<juce::String, float>> values; // then these
    };

    std::vector<Setting> demoSettings()
    {
        return {
            { "default", {}, {}, {} },
            { "worn", {}, {}, { { "Age", 0.7f }, { "Dirt", 0.55f }, { "Frequency response", 0.5f }, { "Depth", 0.3f }, { "Rate", 0.3f }, { "Jitter", 0.3f }, { "Noise", 0.25f } } },
            { "wow", {}, {}, { { "Depth", 0.8f }, { "Rate", 0.25f }, { "Jitter", 0.5f } } },
            { "delay", {}, {}, { { "Delay time", 0.45f }, { "Delay feedback", 0.55f } } },
            { "azimuth", {}, {}, { { "Azimuth X", 0.8f }, { "Azimuth Y", 0.7f }, { "Stereo", 0.0f } } },
            { "every control", {}, {}, { std::begin (kvtest::everyControl), std::end (kvtest::everyControl) } },
        };
    }

    std::vector<Setting> presetSettings (KVPresetManager& manager)
    {
        std::vector<Setting> settings { { "preset DEFAULT", {}, KVPresetFormat::defaultPresetName, {} } };

        for (const auto& [category, presets] : manager.presetsByCategory)
            if (category != KVPresetFormat::userCategory)
                for (const auto& preset : presets)
                    settings.push_back ({ "preset " + category + "/" + preset->name, category, preset->name, {} });

        return settings;
    }

    juce::AudioBuffer<float> fullScaleNoise (double sampleRate)
    {
        juce::Random random (1234);
        juce::AudioBuffer<float> noise (2, (int) (4.0 * sampleRate));

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);

        return noise;
    }

    // The whole processor, or one stage of it.
    void processBlock (KVProcessor& processor, const juce::String& stage, juce::AudioBuffer<float>& block)
    {
        using Section = KVCassette::Section;
        const std::pair<const char*, Section> sections[] = {
            { "saturation", Section::saturation }, { "lowpass", Section::levelLowPass }, { "age", Section::age }, { "bias", Section::bias }, { "limiter", Section::limiter }
        };

        for (const auto& [name, section] : sections)
            if (stage == name)
                return processor.cassette->processSections (block, section, section);

        if (stage == "azimuth")
            processor.azimuth->processBlock (block);
        else if (stage == "voltage")
            processor.voltageProblem->processBlock (block);
        else if (stage == "glitch")
            processor.glitchPitch->processBlock (block);
        else if (stage == "noises")
        {
            processor.noises->setPlaying (true);
            processor.noises->processBlock (block);
        }
        else
        {
            juce::MidiBuffer midi;
            processor.processBlock (block, midi);
        }
    }

    juce::AudioBuffer<float> render (const Setting& setting, const juce::AudioBuffer<float>& input,
                                     double sampleRate, int blockSize, const juce::String& stage)
    {
        KVRandomSeed::useFixedSeeds (1);
        KVProcessor processor;
        kvtest::FakePlayHead head;
        processor.setPlayHead (&head);

        if (setting.preset.isNotEmpty())
            if (auto* preset = processor.presetManager->getPreset (setting.category, setting.preset))
                processor.readStateInformation (preset->getDataStream().get());

        for (const auto& [name, value] : setting.values)
            if (auto result = KVRender::setParameterByName (processor, name, value); result.failed())
                std::cerr << result.getErrorMessage() << std::endl;

        processor.prepareToPlay (sampleRate, blockSize);

        auto output = input;

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start,
                                            juce::jmin (blockSize, output.getNumSamples() - start));
            processBlock (processor, stage, block);
        }

        return output;
    }

    // 64-bit FNV-1a over the samples' bytes, channel after channel.
    juce::String hashOf (const juce::AudioBuffer<float>& buffer)
    {
        juce::uint64 hash = 14695981039346656037ull;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* bytes = reinterpret_cast<const juce::uint8*> (buffer.getReadPointer (c));

            for (size_t i = 0; i < sizeof (float) * (size_t) buffer.getNumSamples(); ++i)
                hash = (hash ^ bytes[i]) * 1099511628211ull;
        }

        return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
    }

    // The largest difference of a sample from a render written with --out;
    // infinity when there is none to compare with.
    float largestDifference (const juce::AudioBuffer<float>& output, const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes) || bytes.getSize() != sizeof (float) * 2 * (size_t) output.getNumSamples())
            return std::numeric_limits<float>::infinity();

        const auto* stored = static_cast<const float*> (bytes.getData());
        float largest = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (output.getSample (c, i) - stored[c * output.getNumSamples() + i]));

        return largest;
    }

    juce::String decibels (float gain)
    {
        if (! std::isfinite (gain))
            return "no reference";

        return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain, -400.0f), 1) + " dBFS" : "identical";
    }

    std::vector<int> numbersIn (const juce::String& list)
    {
        std::vector<int> numbers;

        for (const auto& item : juce::StringArray::fromTokens (list, ",", {}))
            numbers.push_back (item.getIntValue());

        return numbers;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String input = "demo", rates = "44100,96000", blocks = "64,512", stage;
    juce::File out, reference;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--input")
            input = value;
        else if (option == "--rates")
            rates = value;
        else if (option == "--blocks")
            blocks = value;
        else if (option == "--out")
            out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--stage")
            stage = value;
        else if (option == "--compare")
            reference = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
        {
            std::cerr << "unknown option " << option << std::endl;
            return 2;
        }
    }

    if (out != juce::File())
        out.createDirectory();

    juce::SharedResourcePointer<KVPresetManager> manager;
    auto settings = demoSettings();

    for (auto& preset : presetSettings (*manager))
        settings.push_back (preset);

    float worstDeviation = 0.0f;

    for (const auto rate : numbersIn (rates))
    {
        const auto signal = input == "noise" ? fullScaleNoise (rate) : KVRender::makeDemoSignal (rate);

        for (const auto block : numbersIn (blocks))
        {
            for (const auto& setting : settings)
            {
                const auto output = render (setting, signal, rate, block, stage);
                const auto name = (stage.isEmpty() ? "" : stage + " ") + input + " " + juce::String (rate) + " " + juce::String (block) + " " + setting.name;
                const auto fileName = juce::File::createLegalFileName (name) + ".f32";
                std::cout << hashOf (output) << "  " << name;

                if (reference != juce::File())
                {
                    const auto deviation = largestDifference (output, reference.getChildFile (fileName));
                    worstDeviation = juce::jmax (worstDeviation, deviation);
                    std::cout << "  " << decibels (deviation);
                }

                std::cout << std::endl;

                if (out != juce::File())
                {
                    juce::FileOutputStream file (out.getChildFile (fileName));
                    file.setPosition (0);
                    file.truncate();

                    for (int c = 0; c < 2; ++c)
                        file.write (output.getReadPointer (c), sizeof (float) * (size_t) output.getNumSamples());
                }
            }
        }
    }

    if (reference != juce::File())
        std::cout << "largest difference from " << reference.getFullPathName() << ": " << decibels (worstDeviation) << std::endl;

    return 0;
}
