// Renders the demo loop (or full-scale noise) through the demo's settings and
// every preset at several rates and block sizes, with the random modulation
// seeded alike, and prints one hash per render. Run it before and after a
// change that must not alter the sound and compare the lines; with --out it
// also writes each render as raw 32-bit floats, for measuring how far two
// builds differ.
//
// usage: kalvorine-fingerprint [--input demo|noise] [--rates 44100,96000]
//                              [--blocks 64,512] [--out FOLDER]

#include "host/KVDemoLoop.h"
#include "host/KVRender.h"
#include "dsp/KVRandomSeed.h"
#include "presets/KVPresetFormat.h"
#include "processor/KVProcessor.h"

#include <iostream>

namespace
{
    class PlayingHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            return info;
        }
    };

    struct Setting
    {
        juce::String name;
        juce::String category, preset;                        // a preset, applied first
        std::vector<std::pair<juce::String, float>> values;  // then these
    };

    std::vector<Setting> demoSettings()
    {
        return {
            { "default", {}, {}, {} },
            { "worn", {}, {}, { { "Age", 0.7f }, { "Dirt", 0.55f }, { "Frequency response", 0.5f }, { "Depth", 0.3f },
                                { "Rate", 0.3f }, { "Jitter", 0.3f }, { "Noise", 0.25f } } },
            { "wow", {}, {}, { { "Depth", 0.8f }, { "Rate", 0.25f }, { "Jitter", 0.5f } } },
            { "delay", {}, {}, { { "Delay time", 0.45f }, { "Delay feedback", 0.55f } } },
            { "azimuth", {}, {}, { { "Azimuth X", 0.8f }, { "Azimuth Y", 0.7f }, { "Stereo", 0.0f } } },
            { "every control", {}, {}, { { "Azimuth X", 1.0f }, { "Azimuth Y", 1.0f }, { "Delay time", 0.6f },
                                         { "Delay feedback", 0.7f }, { "Noise", 1.0f }, { "Bad cable", 1.0f },
                                         { "Age", 1.0f }, { "Bias", 1.0f }, { "Dirt", 1.0f },
                                         { "Frequency response", 1.0f }, { "Depth", 1.0f }, { "Rate", 1.0f },
                                         { "Jitter", 1.0f } } },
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

    juce::AudioBuffer<float> render (const Setting& setting, const juce::AudioBuffer<float>& input,
                                     double sampleRate, int blockSize)
    {
        KVRandomSeed::useFixedSeeds (1);
        KVProcessor processor;
        PlayingHead head;
        processor.setPlayHead (&head);

        if (setting.preset.isNotEmpty())
            if (auto* preset = processor.presetManager->getPreset (setting.category, setting.preset))
                processor.readStateInformation (preset->getDataStream().get());

        for (const auto& [name, value] : setting.values)
            if (auto result = KVRender::setParameterByName (processor, name, value); result.failed())
                std::cerr << result.getErrorMessage() << std::endl;

        processor.prepareToPlay (sampleRate, blockSize);

        auto output = input;
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start,
                                            juce::jmin (blockSize, output.getNumSamples() - start));
            processor.processBlock (block, midi);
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

    juce::String input = "demo", rates = "44100,96000", blocks = "64,512";
    juce::File out;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--input")        input = value;
        else if (option == "--rates")   rates = value;
        else if (option == "--blocks")  blocks = value;
        else if (option == "--out")     out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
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

    for (const auto rate : numbersIn (rates))
    {
        const auto signal = input == "noise" ? fullScaleNoise (rate) : KVRender::makeDemoSignal (rate);

        for (const auto block : numbersIn (blocks))
        {
            for (const auto& setting : settings)
            {
                const auto output = render (setting, signal, rate, block);
                const auto name = input + " " + juce::String (rate) + " " + juce::String (block) + " " + setting.name;
                std::cout << hashOf (output) << "  " << name << std::endl;

                if (out != juce::File())
                {
                    juce::FileOutputStream file (out.getChildFile (juce::File::createLegalFileName (name) + ".f32"));
                    file.setPosition (0);
                    file.truncate();

                    for (int c = 0; c < 2; ++c)
                        file.write (output.getReadPointer (c), sizeof (float) * (size_t) output.getNumSamples());
                }
            }
        }
    }

    return 0;
}
