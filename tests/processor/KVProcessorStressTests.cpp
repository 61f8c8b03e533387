// The processor used from every thread a host uses at once. Run short in the
// normal suite; the thread-sanitizer build runs it for longer (KV_STRESS_SECONDS)
// and reports any data race it provokes.
#include "tests/editor/EditorTestAccess.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/Harness.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
    double stressSeconds()
    {
        const auto* text = std::getenv ("KV_STRESS_SECONDS");
        const auto seconds = text != nullptr ? std::atof (text) : 0.0;
        return seconds > 0.0 ? seconds : 0.6;
    }

    struct PresetStream
    {
        juce::String category, name;
        juce::MemoryBlock data;
    };

    // Every factory preset, read on the message thread beforehand.
    std::vector<PresetStream> factoryPresetStreams (KVPresetManager& manager)
    {
        std::vector<PresetStream> streams;

        for (auto& [category, presets] : manager.presetsByCategory)
        {
            for (auto& preset : presets)
            {
                streams.push_back ({ category, preset->name, {} });
                preset->getDataStream()->readIntoMemoryBlock (streams.back().data);
            }
        }

        return streams;
    }

    // Runs `step` on its own thread about every `periodMs` until stopped.
    class Worker
    {
    public:
        Worker (int periodMs, std::function<void()> step)
            : thread ([this, periodMs, step = std::move (step)] {
                  while (! stop.load())
                  {
                      step();
                      ++rounds;

                      if (periodMs > 0)
                          std::this_thread::sleep_for (std::chrono::milliseconds (periodMs));
                  }
              })
        {
        }

        ~Worker() { finish(); }

        void finish()
        {
            stop.store (true);

            if (thread.joinable())
                thread.join();
        }

        std::atomic<int> rounds { 0 };

    private:
        std::atomic<bool> stop { false };
        std::thread thread; // last: it starts once the counters above exist
    };
}

// The audio thread processes blocks while a second thread automates every
// parameter, a third saves and restores the host state and applies presets,
// and the message thread opens and closes the editor (on screen when there is
// a display), runs its timers and steps through the presets on it.
TEST (KVProcessorStress, AudioAutomationStateAndEditorThreadsAtOnce)
{
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    constexpr double rate = 48000.0;
    constexpr int maxBlock = 512;
    constexpr int editorOpenings = 6;
    const auto onScreen = std::getenv ("DISPLAY") != nullptr;

    kvtest::FakePlayHead playHead { kvtest::FakePlayHead::Mode::playing };
    KVProcessor processor;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (rate, maxBlock);
    processor.prepareToPlay (rate, maxBlock);

    const auto presets = factoryPresetStreams (*processor.presetManager);
    ASSERT_FALSE (presets.empty());

    const auto input = kvtest::whiteNoise (maxBlock, 0.5f, 7);
    std::atomic<std::size_t> audioViolations { 0 };
    std::atomic<bool> audioClean { true };

    Worker audio (0, [&, buffer = juce::AudioBuffer<float> (2, maxBlock), midi = juce::MidiBuffer(),
                      sizes = std::vector<int> { 512, 64, 333, 1 }, next = (size_t) 0]() mutable {
        const auto size = sizes[next++ % sizes.size()];
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);

        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, input, channel, 0, size);

        {
            kvtest::AllocationGuard guard;
            processor.processBlock (block, midi);
            audioViolations += guard.allocations() + guard.deallocations() + guard.locks();
        }

        if (! kvtest::allFiniteAndNormal (block))
            audioClean.store (false);
    });

    Worker automation (1, [&, random = juce::Random (3)]() mutable {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
    });

    Worker hostState (2, [&, next = (size_t) 0]() mutable {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());

        const auto& preset = presets[next++ % presets.size()];
        juce::MemoryInputStream stream (preset.data, false);
        processor.currentPreset.set (preset.category, preset.name);
        processor.readStateInformation (&stream);
    });

    const auto openMs = juce::jmax (50, (int) (stressSeconds() * 1000.0 / editorOpenings));

    for (int opening = 0; opening < editorOpenings; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        if (onScreen)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
        }

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) openMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            KVEditorTestAccess::selectNextPreset (*static_cast<KVEditor*> (editor.get()));
            kvtest::pumpMessages (20);
        }

        processor.editorBeingDeleted (editor.get());
        editor.reset();
        kvtest::pumpMessages (10);
    }

    audio.finish();
    automation.finish();
    hostState.finish();
    kvtest::pumpMessages();

    EXPECT_GT (audio.rounds.load(), 0);
    EXPECT_GT (automation.rounds.load(), 0);
    EXPECT_GT (hostState.rounds.load(), 0);
    EXPECT_EQ (audioViolations.load(), 0u);
    EXPECT_TRUE (audioClean.load());
}
