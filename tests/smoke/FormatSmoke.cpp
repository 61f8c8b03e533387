// Loads the built VST3 and LV2 bundles with JUCE's own plug-in hosting, the way
// a real host does, and checks that each reports what the processor reports,
// processes audio and restores its saved state.
//
// usage: kalvorine-format-smoke REFERENCE VST3_BUNDLE LV2_BUNDLE LV2_URI
// REFERENCE is the program that prints the processor's own description.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>

namespace
{
    int failures = 0;

    void check (bool ok, const juce::String& format, const juce::String& what)
    {
        if (! ok)
        {
            ++failures;
            std::cerr << "FAIL [" << format << "] " << what << std::endl;
        }
    }

    struct Reference
    {
        juce::String name;
        juce::StringArray parameterNames;
        juce::Array<float> parameterDefaults;
        std::map<int, int> latencyAtRate;
    };

    bool readReference (const juce::String& program, Reference& reference)
    {
        juce::ChildProcess child;

        if (! child.start (program))
            return false;

        const auto text = child.readAllProcessOutput();

        if (! child.waitForProcessToFinish (60000) || child.getExitCode() != 0)
            return false;

        for (auto& line : juce::StringArray::fromLines (text))
        {
            const auto fields = juce::StringArray::fromTokens (line, "\t", {});

            if (fields[0] == "name")
                reference.name = fields[1];
            else if (fields[0] == "parameter")
            {
                reference.parameterNames.add (fields[1]);
                reference.parameterDefaults.add (fields[2].getFloatValue());
            }
            else if (fields[0] == "latency")
                reference.latencyAtRate[fields[1].getIntValue()] = fields[2].getIntValue();
        }

        return reference.name.isNotEmpty() && ! reference.parameterNames.isEmpty() && ! reference.latencyAtRate.empty();
    }

    void pumpMessages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Some formats report back through posted messages, which a loaded machine
    // may deliver late: pump until the report is in, for a few seconds at most.
    template <typename Condition>
    void pumpMessagesUntil (Condition&& isDone)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        do
            pumpMessages();
        while (! isDone() && juce::Time::getMillisecondCounter() < deadline);
    }

    // The plug-in's own parameters, without the bypass parameter that some
    // formats add on the host side.
    juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> result;

        for (auto* p : instance.getParameters())
            if (p != instance.getBypassParameter())
                result.add (p);

        return result;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : ownParameters (instance))
            if (p->getName (256) == name)
                return p;

        return nullptr;
    }

    // Runs a second of a stereo sine through the instance; returns the output
    // RMS (or -1 for non-finite output).
    float processSine (juce::AudioPluginInstance& instance, double rate, int blockSize, int blocks)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumInputChannels()), blockSize);
        juce::MidiBuffer midi;
        double sum = 0.0;
        long count = 0;
        long position = 0;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++position)
            {
                const auto v = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) position / rate);

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, i, v);
            }

            instance.processBlock (buffer, midi);
            midi.clear();

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto v = buffer.getSample (c, i);

                    if (! std::isfinite (v))
                        return -1.0f;

                    sum += (double) v * v;
                    ++count;
                }
            }
        }

        return (float) std::sqrt (sum / (double) juce::jmax (1L, count));
    }

    void smokeTest (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, const Reference& reference)
    {
        const auto formatName = format.getName();
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, fileOrIdentifier);

        check (descriptions.size() == 1, formatName, "one plug-in in " + fileOrIdentifier + ", found " + juce::String (descriptions.size()));

        if (descriptions.isEmpty())
            return;

        const auto description = *descriptions[0];
        check (description.name == reference.name, formatName, "description name \"" + description.name + "\"");

        constexpr double rate = 44100.0;
        constexpr int blockSize = 512;

        auto create = [&] (double sampleRate) {
            juce::String error;
            auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
            check (instance != nullptr, formatName, "instance created (" + error + ")");
            return instance;
        };

        auto instance = create (rate);

        if (instance == nullptr)
            return;

        check (instance->getName() == reference.name, formatName, "name \"" + instance->getName() + "\"");
        check (instance->getTotalNumInputChannels() == 2 && instance->getTotalNumOutputChannels() == 2,
               formatName, "stereo in and out, got " + juce::String (instance->getTotalNumInputChannels()) + " in, " + juce::String (instance->getTotalNumOutputChannels()) + " out");

        const auto parameters = ownParameters (*instance);
        check (parameters.size() == reference.parameterNames.size(), formatName,
               juce::String (parameters.size()) + " parameters, expected " + juce::String (reference.parameterNames.size()));

        // LV2 has no parameter order (JUCE's LV2 host lists them by URI), so
        // the order is checked for VST3 only.
        const auto ordered = format.getName() == "VST3";

        for (int i = 0; i < reference.parameterNames.size(); ++i)
        {
            const auto& expectedName = reference.parameterNames[i];
            auto* parameter = ordered ? parameters[i] : findParameter (*instance, expectedName);
            const auto name = parameter != nullptr ? parameter->getName (256) : juce::String ("nothing");

            check (name == expectedName, formatName,
                   "parameter " + juce::String (i) + " is \"" + name + "\", expected \"" + expectedName + "\"");

            if (parameter != nullptr)
                check (std::abs (parameter->getDefaultValue() - reference.parameterDefaults[i]) < 1.0e-4f, formatName,
                       "default of \"" + name + "\" is " + juce::String (parameter->getDefaultValue()));
        }

        // Latency, at two rates: LV2 reports it through a port written by the
        // plug-in's run, so a block is processed before reading it.
        for (auto& [referenceRate, referenceLatency] : reference.latencyAtRate)
        {
            instance->setRateAndBufferSizeDetails (referenceRate, blockSize);
            instance->prepareToPlay (referenceRate, blockSize);
            const auto level = processSine (*instance, referenceRate, blockSize, 4);
            pumpMessagesUntil ([&] { return instance->getLatencySamples() == referenceLatency; });
            check (level >= 0.0f, formatName, "finite output");
            check (instance->getLatencySamples() == referenceLatency, formatName,
                   "latency at " + juce::String (referenceRate) + " Hz is " + juce::String (instance->getLatencySamples())
                       + ", expected " + juce::String (referenceLatency));
            instance->releaseResources();
        }

        instance->prepareToPlay (rate, blockSize);
        const auto level = processSine (*instance, rate, blockSize, (int) rate / blockSize);
        check (level > 0.05f, formatName, "processed audio is audible (RMS " + juce::String (level) + ")");

        // The hiss, crackle and echoes have no end a host could be told:
        // the VST3 reports kInfiniteTail, which JUCE's VST3 host reads back
        // as infinity. LV2 has no tail (JUCE's LV2 host reports 0).
        if (format.getName() == "VST3")
            check (std::isinf (instance->getTailLengthSeconds()) && instance->getTailLengthSeconds() > 0.0, formatName,
                   "tail is " + juce::String (instance->getTailLengthSeconds()) + " s, expected infinite");

        // Saved state: a parameter changed through the host comes back in a
        // fresh instance.
        constexpr float savedDelayTime = 0.4f;
        auto* delayTime = findParameter (*instance, "Delay time");
        check (delayTime != nullptr, formatName, "parameter \"Delay time\" found");

        if (delayTime == nullptr)
            return;

        delayTime->setValueNotifyingHost (savedDelayTime);
        processSine (*instance, rate, blockSize, 2);
        pumpMessages();

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        check (state.getSize() > 0, formatName, "saved state is not empty");
        instance->releaseResources();
        instance.reset();

        auto restored = create (rate);

        if (restored == nullptr)
            return;

        restored->prepareToPlay (rate, blockSize);
        restored->setStateInformation (state.getData(), (int) state.getSize());
        processSine (*restored, rate, blockSize, 2);
        auto* restoredDelayTime = findParameter (*restored, "Delay time");
        pumpMessagesUntil ([&] { return restoredDelayTime == nullptr || std::abs (restoredDelayTime->getValue() - savedDelayTime) < 0.006f; });

        check (restoredDelayTime != nullptr
                   && std::abs (restoredDelayTime->getValue() - savedDelayTime) < 0.006f,
               formatName, "restored \"Delay time\" is " + (restoredDelayTime != nullptr ? juce::String (restoredDelayTime->getValue()) : juce::String ("missing")));
        restored->releaseResources();
    }
}

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: kalvorine-format-smoke REFERENCE VST3_BUNDLE LV2_BUNDLE LV2_URI" << std::endl;
        return 2;
    }

    const juce::String referenceProgram (argv[1]);
    const juce::File vst3Bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const juce::File lv2Bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    const juce::String lv2Uri (argv[4]);

    // JUCE's LV2 host searches ~/.lv2 and the system folders only: a scratch
    // home that holds nothing but this bundle makes sure the fresh build is
    // loaded (not an installed copy), and keeps the plug-in's own files out
    // of the real home.
    const auto scratchHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getNonexistentChildFile ("kalvorine-smoke-home", {});
    scratchHome.getChildFile (".lv2").createDirectory();
    lv2Bundle.createSymbolicLink (scratchHome.getChildFile (".lv2").getChildFile (lv2Bundle.getFileName()), true);
    setenv ("HOME", scratchHome.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;

        Reference reference;

        if (! readReference (referenceProgram, reference))
        {
            std::cerr << "FAIL cannot run " << referenceProgram << std::endl;
            result = 1;
        }
        else
        {
            {
                juce::VST3PluginFormat vst3;
                smokeTest (vst3, vst3Bundle.getFullPathName(), reference);
            }
            {
                juce::LV2PluginFormat lv2;
                smokeTest (lv2, lv2Uri, reference);
            }

            std::cout << (failures == 0 ? "VST3 and LV2 bundles load, process and restore state like the processor ("
                                        : "format smoke test failed (")
                      << reference.parameterNames.size() << " parameters, latency "
                      << reference.latencyAtRate.begin()->second << " samples at 44.1 kHz)" << std::endl;
            result = failures == 0 ? 0 : 1;
        }
    }

    scratchHome.deleteRecursively (false);
    return result;
}
