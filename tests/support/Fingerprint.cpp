/*
 * Renders audio through a newly built KVProcessor for each setting, either the whole chain or one
 * named stage, and hashes the result so that runs can be compared bit for bit. For each render the
 * random sources are seeded alike, a playing FakePlayHead is attached, a preset is read first if
 * one is named, and the parameter values are applied either before or after prepareToPlay.
 * renderPinned goes through a fixed list of settings, two rates and two block sizes over a
 * doctored stretch of the demo loop. toolchain reports what else can change the last bits of a
 * render.
 */
#include "Fingerprint.h"

#include "EveryControl.h"
#include "FakePlayHead.h"
#include "dsp/KVRandomSeed.h"
#include "host/KVDemoLoop.h"
#include "host/KVRender.h"
#include "presets/KVPresetFormat.h"
#include "processor/KVProcessor.h"

#include <iostream>
#include <limits>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace kvtest::fingerprint
{
    namespace
    {
        // The whole processor, or one stage of it.
        void processBlock (KVProcessor& processor, const juce::String& stage, juce::AudioBuffer<float>& block)
        {
            using Section = KVCassette::Section;
            const std::pair<const char*, Section> sections[] = {
                { "saturation", Section::saturation }, { "lowpass", Section::levelLowPass }, { "age", Section::age }, { "bias", Section::bias }, { "limiter", Section::limiter }
            };

            // A name that matches a section returns at once, passing that section as both
            // arguments. Any other name falls through to the stage checks.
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
                // On its own the noise stage has no transport, so it is told that playback is
                // running; otherwise transport-gated noise would stay silent.
                processor.noises->setPlaying (true);
                processor.noises->processBlock (block);
            }
            else
            {
                // Any other stage name, the empty default included, runs the whole processor with
                // an empty MIDI buffer.
                juce::MidiBuffer midi;
                processor.processBlock (block, midi);
            }
        }

        void applyValues (KVProcessor& processor, const Setting& setting)
        {
            // A name that cannot be set is reported on stderr and skipped, so the render still
            // goes ahead with the remaining values.
            for (const auto& [name, value] : setting.values)
                if (auto result = KVRender::setParameterByName (processor, name, value); result.failed())
                    std::cerr << result.getErrorMessage() << std::endl;
        }

        Setting everyControlSetting (const juce::String& name, bool whilePlaying)
        {
            // The setting names no preset and copies the whole everyControl table into its values.
            return { name, {}, {}, { std::begin (kvtest::everyControl), std::end (kvtest::everyControl) }, whilePlaying };
        }

        // The start of the demo loop with what a host might send in error
        // near its end: a NaN, an infinity and a sample far beyond any level.
        juce::AudioBuffer<float> pinnedInput (double sampleRate)
        {
            constexpr double seconds = 3.0;
            const auto loop = KVRender::makeDemoSignal (sampleRate);
            juce::AudioBuffer<float> input (2, (int) (seconds * sampleRate));

            for (int c = 0; c < 2; ++c)
                input.copyFrom (c, 0, loop, c, 0, input.getNumSamples());

            const auto at = [&] (double time) { return (int) (time * sampleRate); };
            // Times become sample indices by truncation. At 44100 Hz, 2.5 s is sample 110250; at
            // 96000 Hz it is 240000.
            input.setSample (0, at (2.5), std::numeric_limits<float>::quiet_NaN());
            input.setSample (1, at (2.6), std::numeric_limits<float>::infinity());
            input.setSample (0, at (2.7), -1.0e7f);
            return input;
        }
    }

    std::vector<Setting> demoSettings()
    {
        return {
            { "default", {}, {}, {} },
            { "worn", {}, {}, { { "Age", 0.7f }, { "Dirt", 0.55f }, { "Frequency response", 0.5f }, { "Depth", 0.3f }, { "Rate", 0.3f }, { "Jitter", 0.3f }, { "Noise", 0.25f } } },
            { "wow", {}, {}, { { "Depth", 0.8f }, { "Rate", 0.25f }, { "Jitter", 0.5f } } },
            { "delay", {}, {}, { { "Delay time", 0.45f }, { "Delay feedback", 0.55f } } },
            { "azimuth", {}, {}, { { "Azimuth X", 0.8f }, { "Azimuth Y", 0.7f }, { "Stereo", 0.0f } } },
            everyControlSetting ("every control", false),
        };
    }

    std::vector<Setting> presetSettings (KVPresetManager& manager)
    {
        // The default preset comes first, with an empty category.
        std::vector<Setting> settings { { "preset DEFAULT", {}, KVPresetFormat::defaultPresetName, {} } };

        // User presets are skipped, so the list holds only presets that ship with the product.
        for (const auto& [category, presets] : manager.presetsByCategory)
            if (category != KVPresetFormat::userCategory)
                for (const auto& preset : presets)
                    settings.push_back ({ "preset " + category + "/" + preset->name, category, preset->name, {} });

        return settings;
    }

    juce::AudioBuffer<float> render (const Setting& setting, const juce::AudioBuffer<float>& input,
                                     double sampleRate, int blockSize, const juce::String& stage)
    {
        // Seeding happens before the processor is built, so every render of the same setting
        // starts from the same random state.
        KVRandomSeed::useFixedSeeds (1);
        KVProcessor processor;
        kvtest::FakePlayHead head;
        processor.setPlayHead (&head);

        if (setting.preset.isNotEmpty())
        {
            // A preset that is not found is reported, and the render carries on from the
            // processor's defaults.
            if (auto* preset = processor.presetManager->getPreset (setting.category, setting.preset))
                processor.readStateInformation (preset->getDataStream().get());
            else
                std::cerr << "no preset " << setting.category << "/" << setting.preset << std::endl;
        }

        if (! setting.whilePlaying)
            applyValues (processor, setting);

        processor.prepareToPlay (sampleRate, blockSize);

        if (setting.whilePlaying)
            applyValues (processor, setting);

        // Working on a copy leaves the const input free to be reused for every setting and block
        // size.
        auto output = input;

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            // Each block views the copy's own channel memory and is processed in place. Only two
            // channels are assumed. The last block may be short: 132300 samples in blocks of 512
            // give 258 full blocks and one of 204.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start,
                                            juce::jmin (blockSize, output.getNumSamples() - start));
            processBlock (processor, stage, block);
        }

        return output;
    }

    juce::String hashOf (const juce::AudioBuffer<float>& buffer)
    {
        // This is the 64-bit FNV offset basis, and the multiplier below is the 64-bit FNV prime.
        juce::uint64 hash = 14695981039346656037ull;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* bytes = reinterpret_cast<const juce::uint8*> (buffer.getReadPointer (c));

            // Bytes are read in memory order, so the hash depends on the exact float bits and on
            // byte order.
            for (size_t i = 0; i < sizeof (float) * (size_t) buffer.getNumSamples(); ++i)
                hash = (hash ^ bytes[i]) * 1099511628211ull;
        }

        // The cast only reinterprets the value for toHexString; padding gives a fixed 16 digits.
        return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
    }

    juce::StringArray renderPinned()
    {
        const std::vector<Setting> settings {
            { "default", {}, {}, {} },
            everyControlSetting ("every control", false),
            everyControlSetting ("every control while playing", true),
            { "power off while playing", {}, {}, { { "Power", 0.0f } }, true },
            { "preset BUS PROCESSING/BUS VOLTAGE PROBLEM", "BUS PROCESSING", "BUS VOLTAGE PROBLEM", {} },
            { "preset FX/FX LFO DELAY MADNESS", "FX", "FX LFO DELAY MADNESS", {} },
            { "preset MASTERING/MASTER TAPE NOISE", "MASTERING", "MASTER TAPE NOISE", {} },
        };

        juce::StringArray lines;

        // The input is built once per rate and shared by both block sizes and all seven settings,
        // giving 2 × 2 × 7 = 28 lines.
        for (const auto rate : { 44100.0, 96000.0 })
        {
            const auto input = pinnedInput (rate);

            for (const auto block : { 64, 512 })
                for (const auto& setting : settings)
                    lines.add (hashOf (render (setting, input, rate, block)) + "  " + juce::String ((int) rate) + " " + juce::String (block) + " " + setting.name);
        }

        return lines;
    }

    juce::StringArray toolchain()
    {
#if defined(__clang__)
        // Adjacent literals join at compile time, so the version string becomes part of the text.
        const juce::String compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
        const juce::String compiler = "gcc " __VERSION__;
#elif defined(_MSC_VER)
        const auto compiler = "msvc " + juce::String (_MSC_FULL_VER);
#else
        const juce::String compiler = "unknown";
#endif

        // The C library's mathematical functions are linked at run time: the
        // version running counts, not the one compiled against.
#if defined(__GLIBC__)
        const auto library = juce::String ("glibc ") + gnu_get_libc_version();
#else
        // Without glibc, the operating system's name stands in as the library description.
        const auto library = juce::SystemStats::getOperatingSystemName();
#endif

#if defined(__x86_64__) || defined(_M_X64)
        const juce::String architecture = "x86-64";
#elif defined(__aarch64__) || defined(_M_ARM64)
        const juce::String architecture = "arm64";
#else
        const juce::String architecture = "other";
#endif

        // trim strips the surrounding whitespace that compiler version macros can carry.
        return { "compiler: " + compiler.trim(), "C library: " + library, "architecture: " + architecture };
    }
}
