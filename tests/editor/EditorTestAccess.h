#pragma once

#include "editor/KVEditor.h"
#include "processor/KVProcessor.h"

#include <gtest/gtest.h>

// Reaches the editor's private parts for the tests.
struct KVEditorTestAccess
{
    static KVPresetButton& presetButton (KVEditor& e) { return *e.presetButton; }
    static KVButton<22>& previousPresetButton (KVEditor& e) { return *e.previousPresetButton; }
    static KVButton<22>& nextPresetButton (KVEditor& e) { return *e.nextPresetButton; }
    static juce::PopupMenu& presetMenu (KVEditor& e) { return *e.presetMenu; }
    static KVButton<0>& counterResetButton (KVEditor& e) { return *e.counterResetButton; }
    static KVLed& led (KVEditor& e, int i) { return *e.noiseTypeLeds[(size_t) i]; }
    static KVFormatErrorOverlay& errorOverlay (KVEditor& e) { return *e.errorOverlay; }
    static KVToggle& powerSwitch (KVEditor& e) { return *e.powerSwitch; }
    static KVMeter& meter (KVEditor& e, int channel) { return channel == 0 ? *e.meterLeft : *e.meterRight; }

    static void showPresetMenu (KVEditor& e) { e.showPresetMenu(); }
    static void selectNextPreset (KVEditor& e) { e.selectNextPreset(); }
    static void selectPreviousPreset (KVEditor& e) { e.selectPreviousPreset(); }
    static void applyPreset (KVEditor& e, const juce::String& c, const juce::String& n) { e.applyPreset (c, n); }
    static bool writeUserPreset (KVEditor& e, const juce::File& f) { return e.writeUserPreset (f); }
    static void loadUserPreset (KVEditor& e, const juce::File& f) { e.loadUserPreset (f); }

    // Every control attached to a parameter, with the parameter's identifier.
    static std::vector<std::pair<juce::Component*, const char*>> attachedControls (KVEditor& e)
    {
        return {
            { e.stereoSwitch.get(), KVParameterId::STEREO },
            { e.azimuthXKnob.get(), KVParameterId::AZIMUTH_X },
            { e.azimuthYKnob.get(), KVParameterId::AZIMUTH_Y },
            { e.delayTimeKnob.get(), KVParameterId::DELAY_TIME },
            { e.delayFeedbackKnob.get(), KVParameterId::DELAY_FEEDBACK },
            { e.noiseKnob.get(), KVParameterId::NOISE },
            { e.badCableKnob.get(), KVParameterId::BAD_CABLE },
            { e.ageFader.get(), KVParameterId::AGE },
            { e.biasFader.get(), KVParameterId::BIAS },
            { e.dirtFader.get(), KVParameterId::DIRT },
            { e.freqRespFader.get(), KVParameterId::FREQUENCY_RESPONSE },
            { e.depthKnob.get(), KVParameterId::DEPTH },
            { e.rateKnob.get(), KVParameterId::RATE },
            { e.jitterKnob.get(), KVParameterId::JITTER },
            { e.inputKnob.get(), KVParameterId::INPUT_LEVEL },
            { e.outputKnob.get(), KVParameterId::OUTPUT_LEVEL },
            { e.powerSwitch.get(), KVParameterId::POWER },
        };
    }

    // The widgets in layout order, by member name.
    static std::vector<std::pair<const char*, juce::Component*>> widgets (KVEditor& e)
    {
        return {
            { "presetButton", e.presetButton.get() },
            { "previousPresetButton", e.previousPresetButton.get() },
            { "nextPresetButton", e.nextPresetButton.get() },
            { "cassetteView", e.cassetteView.get() },
            { "stereoSwitch", e.stereoSwitch.get() },
            { "azimuthXKnob", e.azimuthXKnob.get() },
            { "azimuthYKnob", e.azimuthYKnob.get() },
            { "counterDisplay", e.counterDisplay.get() },
            { "counterResetButton", e.counterResetButton.get() },
            { "delayTimeKnob", e.delayTimeKnob.get() },
            { "delayFeedbackKnob", e.delayFeedbackKnob.get() },
            { "noiseKnob", e.noiseKnob.get() },
            { "badCableKnob", e.badCableKnob.get() },
            { "noiseTypeLeds[0]", e.noiseTypeLeds[0].get() },
            { "noiseTypeLeds[1]", e.noiseTypeLeds[1].get() },
            { "noiseTypeLeds[2]", e.noiseTypeLeds[2].get() },
            { "ageFader", e.ageFader.get() },
            { "biasFader", e.biasFader.get() },
            { "dirtFader", e.dirtFader.get() },
            { "freqRespFader", e.freqRespFader.get() },
            { "depthKnob", e.depthKnob.get() },
            { "rateKnob", e.rateKnob.get() },
            { "jitterKnob", e.jitterKnob.get() },
            { "inputKnob", e.inputKnob.get() },
            { "outputKnob", e.outputKnob.get() },
            { "powerSwitch", e.powerSwitch.get() },
            { "meterLeft", e.meterLeft.get() },
            { "meterRight", e.meterRight.get() },
            { "errorOverlay", e.errorOverlay.get() },
        };
    }
};

namespace juce
{
    // The framework's own step of its message loop (the build allows no modal loops).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kvtest
{
    // Runs the message loop for at least the given time and until nothing
    // posted before the call is left waiting.
    inline void pumpMessages (int milliseconds = 50)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        auto drained = false;

        while (! drained || juce::Time::getMillisecondCounter() < end)
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
            {
                drained = true;
                juce::Thread::sleep (1);
            }
        }
    }

    // Records what a component asks to repaint, as a window would receive it:
    // installed as the component's cached image, it takes the framework's
    // invalidations (the component's own and its children's) and paints the
    // component as usual.
    class RepaintRecorder : public juce::CachedComponentImage
    {
    public:
        explicit RepaintRecorder (juce::Component& c) : component (c) {}

        void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
        bool invalidateAll() override { return invalidate (component.getLocalBounds()); }
        void releaseResources() override {}

        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.push_back (area);
            return false;
        }

        std::vector<juce::Rectangle<int>> areas;

    private:
        juce::Component& component;
    };

    // Shows the component and records its repaints from now on; the component
    // owns the recorder.
    inline RepaintRecorder& recordRepaints (juce::Component& component)
    {
        component.setVisible (true);
        auto* recorder = new RepaintRecorder (component);
        component.setCachedComponentImage (recorder);
        recorder->areas.clear(); // the repaint of the installation itself
        return *recorder;
    }

    // Runs the message loop until the condition holds (or a generous timeout).
    template <typename Condition>
    bool pumpUntil (Condition&& condition, int timeoutMilliseconds = 3000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            pumpMessages (5);
        }

        return true;
    }

    // A processor with its editor, deleted the way a host's wrapper does.
    class EditorFixture : public ::testing::Test
    {
    protected:
        void TearDown() override { closeEditor(); }

        KVEditor& openEditor()
        {
            closeEditor();
            editor.reset (static_cast<KVEditor*> (processor.createEditor()));
            return *editor;
        }

        void closeEditor()
        {
            if (editor != nullptr)
            {
                processor.editorBeingDeleted (editor.get());
                editor.reset();
            }
        }

        float parameter (const char* id) const
        {
            return processor.parameterState.getRawParameterValue (id)->load();
        }

        KVProcessor processor;
        std::unique_ptr<KVEditor> editor;
    };
}
