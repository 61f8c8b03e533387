/*
 * Exercises KVEditor through KVEditorTestAccess and the EditorFixture. The tests cover window
 * size, aspect and remembered height, the layout and stacking of every widget, and the links
 * between controls and parameters. They also cover the noise-type lights and the gestures a host
 * sees, the preset label, the counter reset, and teardown with updates still queued. The rendering
 * tests compare the editor's snapshot pixel for pixel with plainlyDrawnDeck, driving the meters'
 * timers by hand so both sides carry the same needle positions. Parameter changes reach the
 * widgets on the message thread, so most tests pump messages or wait with pumpUntil before
 * checking.
 */
#include "EditorTestAccess.h"

#include "resources/KVResources.h"
#include "tests/support/Harness.h"

#include <cmath>
#include <optional>
#include <thread>

using Access = KVEditorTestAccess;

namespace
{
    class KVEditorTest : public kvtest::EditorFixture
    {
    };

    // Compares within a's bounds only; callers pass images of the same size.
    bool differ (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;

        return false;
    }

    // Where two images differ, if anywhere.
    std::optional<juce::Point<int>> firstDifference (const juce::Image& a, const juce::Image& b)
    {
        // Images of different sizes are reported as differing at the origin, so the comparison
        // fails instead of reading outside either image.
        if (a.getBounds() != b.getBounds())
            return juce::Point<int>();

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return juce::Point<int> (x, y);

        return std::nullopt;
    }

    // The deck drawn the plain way, as a reference for the editor's own
    // drawing: both window pictures from their drawables, clipped as a full
    // paint of the editor clips them (the resampler's rounding follows the
    // clip), each other widget painting itself, and each meter's needle drawn
    // at the given position in the meter's place.
    juce::Image plainlyDrawnDeck (KVEditor& e, float scale, const std::array<float, 2>& needles)
    {
        // At scale 1, w and h equal the editor's size and no transform is added; otherwise the
        // transform maps editor coordinates onto the larger image, so everything below is drawn in
        // editor coordinates.
        const auto w = juce::roundToInt (scale * (float) e.getWidth());
        const auto h = juce::roundToInt (scale * (float) e.getHeight());
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);

        if (w != e.getWidth() || h != e.getHeight())
            g.addTransform (juce::AffineTransform::scale ((float) w / (float) e.getWidth(), (float) h / (float) e.getHeight()));

        {
            // The save state keeps the clip exclusions and the resampling quality from reaching
            // the widgets drawn afterwards.
            juce::Graphics::ScopedSaveState state (g);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

            // Visible opaque children are cut out of the clip, so the two window pictures are
            // drawn only where no opaque child will paint.
            for (auto* child : e.getChildren())
                if (child->isVisible() && child->isOpaque())
                    g.excludeClipRegion (child->getBounds());

            // Background first and then the sticker over it, both stretched to the editor's full
            // bounds.
            for (auto* picture : { KVImages::background(), KVImages::sticker() })
                picture->drawWithin (g, e.getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
        }

        // Children are drawn in child order, each clipped to its own bounds and with the origin
        // moved to its top-left corner.
        for (auto* child : e.getChildren())
        {
            if (! child->isVisible())
                continue;

            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (child->getBounds());
            g.setOrigin (child->getPosition());

            // The value is 0 or 1 for the two meters and -1 for every other child, which then
            // paints itself.
            const auto channel = child == &Access::meter (e, 0) ? 0 : (child == &Access::meter (e, 1) ? 1 : -1);

            if (channel < 0)
            {
                child->paintEntireComponent (g, false);
                continue;
            }

            // The needle strip, stretched over the meter and dropped by a fifth.
            const auto mw = (float) child->getWidth();
            const auto mh = (float) child->getHeight();
            // Both channels use arrowVULeft, at the position passed in for that channel.
            const auto needle = KVImages::arrowVULeft ((double) needles[(size_t) channel]);
            // Scaling by meter size over picture size stretches the strip exactly over the meter
            // before it is moved down.
            g.drawImageTransformed (needle, juce::AffineTransform::scale (mw / (float) needle.getWidth(), mh / (float) needle.getHeight())
                                                .translated (0.0f, mh * 20.0f * 0.01f));
        }

        return image;
    }
}

TEST_F (KVEditorTest, OpensAtTheRememberedHeightWithTheFixedAspect)
{
    // Width is height times 2.04 with the fraction dropped; heights outside 400 to 600 are clamped
    // first, and the clamped height is written back to processor.editorHeight.
    const struct
    {
        int height, expectedWidth, expectedHeight;
    } cases[] = {
        { 500, 1020, 500 },
        { 600, 1224, 600 },
        { 400, 816, 400 },
        { 499, 1017, 499 }, // 1017.96 is truncated
        { 300, 816, 400 },  // outside the limits
        { 700, 1224, 600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        processor.editorHeight = c.height;
        auto& e = openEditor();

        EXPECT_EQ (e.getWidth(), c.expectedWidth);
        EXPECT_EQ (e.getHeight(), c.expectedHeight);
        EXPECT_EQ (processor.editorHeight, c.expectedHeight);
    }
}

TEST_F (KVEditorTest, LaysOutEveryWidgetAtTheDefaultSize)
{
    // Bounds at the 1020 x 500 default, keyed by the names that KVEditorTestAccess::widgets
    // reports.
    const std::map<std::string, juce::Rectangle<int>> expected {
        { "presetButton", { 151, 151, 203, 22 } },
        { "previousPresetButton", { 131, 151, 20, 22 } },
        { "nextPresetButton", { 354, 151, 20, 22 } },
        { "cassetteView", { 85, 187, 339, 216 } },
        { "stereoSwitch", { 139, 266, 15, 33 } },
        { "azimuthXKnob", { 208, 418, 20, 20 } },
        { "azimuthYKnob", { 266, 418, 20, 20 } },
        { "counterDisplay", { 465, 105, 40, 16 } },
        { "counterResetButton", { 521, 98, 30, 41 } },
        { "delayTimeKnob", { 464, 213, 51, 53 } },
        { "delayFeedbackKnob", { 557, 213, 51, 53 } },
        { "noiseKnob", { 464, 326, 51, 53 } },
        { "badCableKnob", { 556, 326, 51, 53 } },
        { "noiseTypeLeds[0]", { 471, 427, 38, 39 } },
        { "noiseTypeLeds[1]", { 517, 427, 38, 39 } },
        { "noiseTypeLeds[2]", { 563, 427, 38, 39 } },
        { "ageFader", { 660, 185, 40, 102 } },
        { "biasFader", { 737, 185, 40, 102 } },
        { "dirtFader", { 814, 185, 40, 102 } },
        { "freqRespFader", { 891, 185, 40, 102 } },
        { "depthKnob", { 658, 306, 70, 74 } },
        { "rateKnob", { 762, 306, 70, 74 } },
        { "jitterKnob", { 865, 306, 70, 74 } },
        { "inputKnob", { 650, 422, 49, 49 } },
        { "outputKnob", { 731, 422, 49, 49 } },
        { "powerSwitch", { 902, 420, 31, 55 } },
        { "meterLeft", { 633, 33, 156, 68 } },
        { "meterRight", { 803, 33, 156, 68 } },
        { "errorOverlay", { 0, 0, 1020, 500 } },
    };

    auto& e = openEditor();
    const auto widgets = Access::widgets (e);
    // Equal counts plus expected.at, which throws for an unknown name, make the map and the widget
    // list match one to one.
    ASSERT_EQ (widgets.size(), expected.size());

    for (const auto& [name, widget] : widgets)
        EXPECT_EQ (widget->getBounds(), expected.at (name)) << name;

    // Stacking follows member order; the hidden overlay lies above all
    // widgets and above the framework's resize corner.
    for (size_t i = 0; i < widgets.size(); ++i)
    {
        // Only the last widget, the overlay, is expected at the top child index; every other
        // widget sits at its own list position and is visible.
        const auto top = i + 1 == widgets.size();
        EXPECT_EQ (e.getIndexOfChildComponent (widgets[i].second), top ? e.getNumChildComponents() - 1 : (int) i)
            << widgets[i].first;
        EXPECT_EQ (widgets[i].second->isVisible(), i + 1 < widgets.size()) << widgets[i].first;
    }
}

TEST_F (KVEditorTest, ScalesTheLayoutWithTheWindow)
{
    processor.editorHeight = 400;
    auto& e = openEditor();

    // At height 400 the scale is 0.8: 151 becomes 120.8, 203 becomes 162.4 and 22 becomes 17.6,
    // rounded to 121, 162 and 18.
    EXPECT_EQ (Access::presetButton (e).getBounds(), juce::Rectangle<int> (121, 121, 162, 18));
    EXPECT_EQ (Access::errorOverlay (e).getBounds(), juce::Rectangle<int> (0, 0, 816, 400));
}

TEST_F (KVEditorTest, CornerResizingKeepsLimitsAndAspectAndIsRemembered)
{
    auto& e = openEditor();
    // The test drives the editor's constrainer directly, as the corner resizer would.
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // The requests are too wide, too tall, of the wrong shape, too large and too small; each must
    // land within 816 to 1224 by 400 to 600 at a 2.04 ratio.
    for (const auto& request : { juce::Rectangle<int> (0, 0, 2000, 300), juce::Rectangle<int> (0, 0, 500, 900),
                                 juce::Rectangle<int> (0, 0, 900, 441), juce::Rectangle<int> (0, 0, 1100, 700),
                                 juce::Rectangle<int> (0, 0, 10, 10) })
    {
        // What the corner resizer asks for while dragging.
        constrainer->setBoundsForComponent (&e, request, false, false, true, true);

        SCOPED_TRACE (request.toString() + " -> " + e.getBounds().toString());
        EXPECT_GE (e.getWidth(), 816);
        EXPECT_LE (e.getWidth(), 1224);
        EXPECT_GE (e.getHeight(), 400);
        EXPECT_LE (e.getHeight(), 600);
        EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), 2.04, 0.005);
        // The height must be remembered after every drag step, not only at the end.
        EXPECT_EQ (processor.editorHeight, e.getHeight());
    }

    // 450 x 2.04 is exactly 918, so this request is taken as it is, and a reopened editor must
    // come back at that size.
    constrainer->setBoundsForComponent (&e, { 0, 0, 918, 450 }, false, false, true, true);
    ASSERT_EQ (e.getHeight(), 450);

    auto& reopened = openEditor();
    EXPECT_EQ (reopened.getBounds(), juce::Rectangle<int> (0, 0, 918, 450));
}

TEST_F (KVEditorTest, ControlsAndParametersFollowEachOther)
{
    auto& e = openEditor();

    // Each attached control is checked both ways: a control change reaches its parameter at once,
    // while a parameter change reaches the control only after the posted update runs.
    for (const auto& [control, id] : Access::attachedControls (e))
    {
        SCOPED_TRACE (id);
        auto* parameter = processor.parameterState.getParameter (id);

        if (auto* slider = dynamic_cast<juce::Slider*> (control))
        {
            // Parameters hold normalized values, so each slider range must be 0 to 1 for the
            // values compared below to match.
            EXPECT_EQ (slider->getRange(), juce::Range<double> (0.0, 1.0));

            slider->setValue (0.37, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (parameter->getValue(), 0.37f);

            parameter->setValueNotifyingHost (0.81f);
            kvtest::pumpMessages (20);
            EXPECT_NEAR (slider->getValue(), 0.81, 1.0e-6);
        }
        else
        {
            auto* button = dynamic_cast<juce::Button*> (control);
            ASSERT_NE (button, nullptr);
            EXPECT_TRUE (button->getToggleState()); // both switches default to on

            button->setToggleState (false, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (parameter->getValue(), 0.0f);

            parameter->setValueNotifyingHost (1.0f);
            kvtest::pumpMessages (20);
            EXPECT_TRUE (button->getToggleState());
        }
    }
}

TEST_F (KVEditorTest, NoiseTypeLightsShowAndSetTheNoiseType)
{
    // setParameter takes a normalized value, and 1.0 selects the last of the three choices, index
    // 2.
    kvtest::setParameter (processor, KVParameterId::NOISE_TYPE, 1.0f); // "Type III"

    // The lights start from the state tree, which catches up with the parameter on a timer.
    ASSERT_TRUE (kvtest::pumpUntil ([this] {
        return (int) processor.parameterState
                   .getParameterAsValue (KVParameterId::NOISE_TYPE)
                   .getValue()
               == 2;
    }));

    auto& e = openEditor();
    EXPECT_FALSE (Access::led (e, 0).getToggleState());
    EXPECT_FALSE (Access::led (e, 1).getToggleState());
    EXPECT_TRUE (Access::led (e, 2).getToggleState());

    // Clicking a dark light selects its type.
    Access::led (e, 0).triggerClick();
    kvtest::pumpMessages();
    // Here parameter() yields the choice index, which equals the index of the lit light.
    EXPECT_EQ (parameter (KVParameterId::NOISE_TYPE), 0.0f);
    EXPECT_TRUE (Access::led (e, 0).getToggleState());
    EXPECT_FALSE (Access::led (e, 2).getToggleState());

    // Clicking the lit light leaves it lit.
    Access::led (e, 0).triggerClick();
    kvtest::pumpMessages();
    EXPECT_EQ (parameter (KVParameterId::NOISE_TYPE), 0.0f);
    EXPECT_TRUE (Access::led (e, 0).getToggleState());

    // Automation moves the lights, on the message thread.
    kvtest::setParameter (processor, KVParameterId::NOISE_TYPE, 0.5f); // "Type II"
    kvtest::pumpMessages();
    EXPECT_FALSE (Access::led (e, 0).getToggleState());
    EXPECT_TRUE (Access::led (e, 1).getToggleState());
    EXPECT_FALSE (Access::led (e, 2).getToggleState());
}

TEST_F (KVEditorTest, NoiseTypeLightClickIsOneHostGesture)
{
    // What a host recording touch automation sees of "Noise type".
    struct Recorder : juce::AudioProcessorListener
    {
        // Records events for the given parameter index only, as strings that can be compared with
        // the expected lists below.
        explicit Recorder (int index) : parameterIndex (index) {}

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (index == parameterIndex)
                events.push_back ("value " + juce::String (value).toStdString());
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            if (index == parameterIndex)
                events.push_back ("begin");
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            if (index == parameterIndex)
                events.push_back ("end");
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        const int parameterIndex;
        std::vector<std::string> events;
    };

    auto& e = openEditor(); // "Type I": light 0 lit
    // The recorder is added after the editor opens, and its events are cleared before each click,
    // so each list holds that click's events alone.
    Recorder recorder (processor.parameterState.getParameter (KVParameterId::NOISE_TYPE)->getParameterIndex());
    processor.addListener (&recorder);

    // The host sees normalized values (1 for light 2, 0.5 for light 1, 0 for light 0), while
    // parameter() reports the light index.
    const struct
    {
        int light;
        std::vector<std::string> events;
    } clicks[] = {
        { 2, { "begin", "value 1", "end" } },
        { 2, { "begin", "end" } }, // the lit light: a gesture without a change
        { 1, { "begin", "value 0.5", "end" } },
        { 0, { "begin", "value 0", "end" } },
    };

    for (const auto& click : clicks)
    {
        SCOPED_TRACE (click.light);
        recorder.events.clear();
        Access::led (e, click.light).triggerClick();
        kvtest::pumpMessages();

        EXPECT_EQ (recorder.events, click.events);
        EXPECT_EQ (parameter (KVParameterId::NOISE_TYPE), (float) click.light);
        EXPECT_TRUE (Access::led (e, click.light).getToggleState());
    }

    // The recorder is removed before it goes out of scope, since the processor keeps a pointer to
    // each listener.
    processor.removeListener (&recorder);
}

TEST_F (KVEditorTest, NoiseTypeLightsAreDarkAndDeafWhilePowerIsOff)
{
    auto& e = openEditor();
    // Power is switched off after the editor opens, so the lights are disabled through the posted
    // change.
    kvtest::setParameter (processor, KVParameterId::POWER, 0.0f);
    kvtest::pumpMessages();

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (Access::led (e, i).isEnabled());

    // A click on a disabled light changes nothing: the type stays at index 0.
    Access::led (e, 2).triggerClick();
    kvtest::pumpMessages();
    EXPECT_EQ (parameter (KVParameterId::NOISE_TYPE), 0.0f);
    EXPECT_TRUE (Access::led (e, 0).getToggleState()); // kept, only not shown

    kvtest::setParameter (processor, KVParameterId::POWER, 1.0f);
    kvtest::pumpMessages();
    EXPECT_TRUE (Access::led (e, 0).isEnabled());
}

TEST_F (KVEditorTest, UpdatesPostedJustBeforeClosingFindNoEditor)
{
    openEditor();
    // Three updates are posted for the editor's widgets, and the editor is closed before any of
    // them runs.
    kvtest::setParameter (processor, KVParameterId::NOISE_TYPE, 1.0f);
    kvtest::setParameter (processor, KVParameterId::POWER, 0.0f);
    kvtest::setParameter (processor, KVParameterId::AGE, 0.5f);
    closeEditor();

    kvtest::pumpMessages(); // must not touch the deleted widgets
    SUCCEED();
}

TEST_F (KVEditorTest, PresetLabelShowsTheCurrentPreset)
{
    EXPECT_EQ (Access::presetButton (openEditor()).getButtonText(), "DEFAULT");

    processor.currentPreset.set ("KEYS", "LOFI KEYS");
    EXPECT_EQ (Access::presetButton (openEditor()).getButtonText(), "LOFI KEYS");

    // Each openEditor call reads the current preset again; an empty name shows DEFAULT.
    processor.currentPreset.set ("KEYS", {});
    EXPECT_EQ (Access::presetButton (openEditor()).getButtonText(), "DEFAULT");
}

TEST_F (KVEditorTest, CounterResetButtonZeroesTheCounter)
{
    auto& e = openEditor();
    // counterPhase is atomic; the reset is checked after the posted messages have run.
    processor.animationClock.counterPhase = 0.42f;

    Access::counterResetButton (e).triggerClick();
    kvtest::pumpMessages();

    EXPECT_EQ (processor.animationClock.counterPhase.load(), 0.0f);
}

TEST_F (KVEditorTest, RendersTheDeck)
{
    // The deck as a fresh instance opens it: also the README's picture (make deck-picture).
    auto& e = openEditor();

    const auto snapshot = e.createComponentSnapshot (e.getLocalBounds());
    ASSERT_EQ (snapshot.getBounds(), juce::Rectangle<int> (0, 0, 1020, 500));

    // The lit light and a dark one are drawn from different pictures.
    const auto lit = snapshot.getClippedImage (Access::led (e, 0).getBounds());
    const auto dark = snapshot.getClippedImage (Access::led (e, 1).getBounds());
    // The two crops have equal sizes, as differ requires.
    EXPECT_TRUE (differ (lit, dark));

    // The hidden overlay leaves the deck alone; shown, it veils it.
    Access::errorOverlay (e).setVisible (true);
    const auto veiled = e.createComponentSnapshot (e.getLocalBounds());
    EXPECT_TRUE (differ (snapshot, veiled));

    // Only when this environment variable names a folder are the two pictures written there as PNG
    // files.
    if (const auto* folder = std::getenv ("KV_EDITOR_SNAPSHOT_DIR"))
    {
        juce::PNGImageFormat png;

        for (const auto& [name, image] : { std::pair<const char*, juce::Image> { "editor.png", snapshot },
                                           std::pair<const char*, juce::Image> { "editor-error.png", veiled } })
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile (name));
            // FileOutputStream starts at the end of an existing file, so the stream is rewound and
            // truncated to replace the file.
            out.setPosition (0);
            out.truncate();
            png.writeImageToStream (image.convertedToFormat (juce::Image::RGB), out); // the deck is opaque
        }
    }
}

TEST_F (KVEditorTest, DrawsTheDeckPixelForPixelAsThePlainWayAtEveryNeedlePosition)
{
    // A deck in mid-tape: counter, reels and tape pack away from zero.
    auto& clock = processor.animationClock;
    clock.counterPhase = 0.4567f;
    clock.leftReelPhase = 0.3f;
    clock.rightReelPhase = 0.8f;
    clock.tapePosition = 0.6f;

    // Each tick takes a fresh reading and moves each needle one step of its
    // three-step ramp, the left one to the top, the right one to mid-scale.
    const std::array<float, 2> readings { -7.0f, -12.0f };

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        auto& e = openEditor();

        // Each scale opens its own editor and starts both reference needles at 0.
        std::array<juce::SmoothedValue<float>, 2> needles;

        for (auto& n : needles)
        {
            // reset (3) makes a target take three getNextValue steps, one for each of ticks 1 to
            // 3.
            n.reset (3);
            n.setCurrentAndTargetValue (0.0f);
        }

        // Tick 0 compares the deck before any reading. Each later tick writes a reading, flags it
        // new, advances the reference needle one step and runs that meter's timer once, so both
        // sides move together.
        for (int tick = 0; tick <= 3; ++tick)
        {
            SCOPED_TRACE (tick);

            if (tick > 0)
            {
                for (int channel = 0; channel < 2; ++channel)
                {
                    auto& v = processor.vuReadings;
                    (channel == 0 ? v.vuLeftDb : v.vuRightDb) = readings[(size_t) channel];
                    (channel == 0 ? v.vuLeftNew : v.vuRightNew) = true;
                    needles[(size_t) channel].setTargetValue (KVMeter::needlePositionFor (readings[(size_t) channel]));
                    needles[(size_t) channel].getNextValue();
                    Access::meter (e, channel).timerCallback();
                }
            }

            // The snapshot and the reference are drawn at the same scale, the reference with the
            // reference needles' current positions.
            const auto drawn = e.createComponentSnapshot (e.getLocalBounds(), true, scale);
            const auto reference = plainlyDrawnDeck (e, scale, { needles[0].getCurrentValue(), needles[1].getCurrentValue() });
            const auto difference = firstDifference (drawn, reference);
            // The message after << is built only when the expectation fails, that is, only when
            // difference holds a point.
            EXPECT_FALSE (difference.has_value()) << "first difference at " << difference->toString();
        }

        // The smallest size, after the pictures were drawn at the default one.
        e.setSize (816, 400);
        // 816 x 400 is the smallest size; comparing again checks the drawing after a size change.
        const auto difference = firstDifference (e.createComponentSnapshot (e.getLocalBounds(), true, scale),
                                                 plainlyDrawnDeck (e, scale, { needles[0].getCurrentValue(), needles[1].getCurrentValue() }));
        EXPECT_FALSE (difference.has_value()) << "resized: first difference at " << difference->toString();
    }
}

TEST_F (KVEditorTest, AStandingDeckAsksForNoRepaint)
{
    // A prepared processor with a stopped fake play head.
    processor.prepareToPlay (48000.0, 512);
    kvtest::FakePlayHead head (kvtest::FakePlayHead::Mode::stopped);
    processor.setPlayHead (&head);

    auto& e = openEditor();
    // repaints.areas collects each area the editor asks to repaint.
    auto& repaints = kvtest::recordRepaints (e);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    // Each pass processes one 512-sample block and pumps messages for 10 ms until the time is up;
    // a negative amplitude skips the audio and only pumps messages.
    const auto run = [&] (int milliseconds, float amplitude) {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
        {
            if (amplitude >= 0.0f)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        block.setSample (c, i, amplitude * std::sin (0.06f * (float) i));

                processor.processBlock (block, midi);
            }

            kvtest::pumpMessages (10);
        }
    };

    // No audio at all.
    run (200, -1.0f);
    // With no block processed, not one repaint is expected.
    EXPECT_TRUE (repaints.areas.empty());

    // A stopped host that goes on sending silence: once the needles have
    // settled at rest (a few ticks, however slowly a busy machine runs the
    // timers), a stretch of 300 ms passes without a repaint.
    auto quiet = false;

    // Up to ten tries of 300 ms each, stopping at the first try with no repaint.
    for (int attempt = 0; attempt < 10 && ! quiet; ++attempt)
    {
        repaints.areas.clear();
        run (300, 0.0f);
        quiet = repaints.areas.empty();
    }

    EXPECT_TRUE (quiet);

    // Playing, the reels turn and the needles rise.
    head.mode = kvtest::FakePlayHead::Mode::playing;
    // A 0.5 sine at 0.06 radians per sample, played, must cause repaints.
    run (300, 0.5f);
    EXPECT_FALSE (repaints.areas.empty());

    // The play head is a local, so the processor is detached from it before the test ends.
    processor.setPlayHead (nullptr);
}

TEST_F (KVEditorTest, PresetLabelFollowsAHostRestoreFromAnotherThread)
{
    auto& e = openEditor();

    juce::MemoryBlock block;
    // State as a host would restore it: the preset category and name as attributes, plus one
    // parameter.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<parameters presetCategory=\"FX\" presetName=\"FX VIBRATO\">"
                                                            "<PARAM id=\"Age\" value=\"0.25\"/></parameters>"),
                                           block);

    // The restore runs on another thread and is joined, so the label can only change through a
    // later update on the message thread, which pumpUntil waits for.
    std::thread host ([&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });
    host.join();

    EXPECT_TRUE (kvtest::pumpUntil ([&] { return Access::presetButton (e).getButtonText() == "FX VIBRATO"; }));
}
