#include "processor/KVProcessor.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The host's saved state: what a project, an autosave or a host undo stores
// and gives back.
namespace
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;

    // A block laid out as the framework writes binary XML, around any text.
    juce::MemoryBlock rawHostBlock (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) binaryXmlMagic);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    void restore (KVProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::MemoryBlock saved (KVProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
}

TEST (KVProcessorState, ProgramNameIsTheCurrentPresetName)
{
    KVProcessor p;
    EXPECT_EQ (p.getProgramName (0), "DEFAULT");

    restore (p, rawHostBlock ("<parameters presetCategory=\"FX\" presetName=\"FX VIBRATO\">"
                              "<PARAM id=\"Age\" value=\"0.25\"/></parameters>"));
    EXPECT_EQ (p.getProgramName (0), "FX VIBRATO");
}

TEST (KVProcessorState, AutosaveOnAnotherThreadSeesWholePresetPairs)
{
    KVProcessor p;
    const auto setPair = [&p] (bool fx)
    {
        p.currentPreset.set (fx ? "FX" : "BASS", fx ? "FX VIBRATO" : "808 BASS DIRT");
    };
    setPair (false);

    std::atomic<int> saves { 0 };
    std::atomic<int> mixed { 0 };
    std::atomic<bool> done { false };

    std::thread autosave ([&]
    {
        while (! done)
        {
            const auto block = saved (p);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            const auto fx = xml->getStringAttribute ("presetCategory") == "FX";

            if (xml->getStringAttribute ("presetName") != (fx ? "FX VIBRATO" : "808 BASS DIRT"))
                ++mixed;

            ++saves;
        }
    });

    for (int i = 0; saves < 2000; ++i)
        setPair (i % 2 == 0);

    done = true;
    autosave.join();
    EXPECT_EQ (mixed.load(), 0);
}
