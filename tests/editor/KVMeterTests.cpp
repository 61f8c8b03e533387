/*
 * Tests the VU needle meter, the cassette picture and the tape counter. The meter fixture builds a
 * KVMeter over one shared KVVuReadings and a needle callback that records every position it is
 * asked to draw. So a test stores a reading, runs one timer tick, forces a paint, and reads the
 * position that was drawn. The cassette and counter tests write the animation clock's fields
 * directly, then pump the message loop past the components' 40 ms poll. They check either the
 * snapshots or the repaint areas that were recorded.
 */
#include "EditorTestAccess.h"

#include "resources/KVResources.h"
#include "tests/support/Harness.h"

#include <cmath>
#include <optional>

namespace
{
    class KVMeterTest : public ::testing::Test
    {
    protected:
        // The channel picks which reading pair the meter consumes: 0 takes the left pair, 1 the
        // right, and 2 neither, as the tests below expect. The lambda captures this, so the
        // fixture must outlive the meter. The 156 x 68 size is what the needle-geometry test
        // measures against.
        std::unique_ptr<KVMeter> makeMeter (int channel)
        {
            // The callback returns the fixture's own needle image, so a test can fill that image
            // before building the meter and then see it drawn.
            auto meter = std::make_unique<KVMeter> (channel, readings, [this] (double v) {
                positions.push_back (v);
                return needle;
            });
            meter->setSize (156, 68);
            return meter;
        }

        // One tick of the meter's timer, then a paint: the needle position drawn.
        double tickAndPaint (KVMeter& meter)
        {
            // The snapshot is what triggers a paint, and the paint is what calls the needle
            // callback, so positions.back() is the position this tick produced.
            meter.timerCallback();
            meter.createComponentSnapshot (meter.getLocalBounds());
            return positions.back();
        }

        // The value is stored before the flag is raised. With std::atomic's default ordering, a
        // meter that sees the flag set also sees this value.
        void storeReading (std::atomic<bool>& isNew, std::atomic<float>& held, float db)
        {
            held = db;
            isNew = true;
        }

        KVVuReadings readings;
        // The image is cleared to transparent. Only NeedleIsStretchedAndDroppedByAFifth fills it,
        // to make the drawn area measurable.
        juce::Image needle { juce::Image::ARGB, 234, 108, true };
        std::vector<double> positions;
    };
}

TEST_F (KVMeterTest, ScaleRestsBelowMinus30AndPinsAboveAboutMinus8)
{
    // This is the needle position at rest. Every reading at or below −30 dB, and NaN, maps to it.
    const auto rest = 0.0206547f;

    EXPECT_FLOAT_EQ (KVMeter::needlePositionFor (-97.0f), rest);
    EXPECT_FLOAT_EQ (KVMeter::needlePositionFor (-30.0f), rest);
    EXPECT_FLOAT_EQ (KVMeter::needlePositionFor (-7.0f), 1.0f);
    EXPECT_FLOAT_EQ (KVMeter::needlePositionFor (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (KVMeter::needlePositionFor (std::nanf ("")), rest);

    for (auto db : { -29.0f, -20.0f, -12.0f, -8.5f })
    {
        // Each sample reading is checked against the curve rest × exp(t). For example, at −20 dB,
        // t = 10 / 23 × 4.07549 ≈ 1.772, and rest × e^t ≈ 0.122. The meter may differ from that by
        // 2 %.
        const auto t = (db + 10.0f + 20.0f) / 23.0f * 4.07549f;
        EXPECT_NEAR (KVMeter::needlePositionFor (db) / (std::exp (t) * rest), 1.0, 0.02) << db; // fast exponential
    }

    // The exact curve reaches 1 close to −8.1 dB, so this checks that the needle still reads below
    // full there.
    EXPECT_LT (KVMeter::needlePositionFor (-8.1f), 1.0f);
}

TEST_F (KVMeterTest, TakesEachFreshReadingAndRampsInThreeSteps)
{
    auto meter = makeMeter (0);
    // Before any reading the needle is drawn at 0, not at the rest position.
    EXPECT_EQ (tickAndPaint (*meter), 0.0);

    storeReading (readings.vuLeftNew, readings.vuLeftDb, -7.0f);
    // A reading of −7 dB targets full scale, and a single tick covers a third of the distance from
    // 0.
    EXPECT_NEAR (tickAndPaint (*meter), 1.0 / 3.0, 1.0e-6);
    EXPECT_FALSE (readings.vuLeftNew.load());
    // Once the meter has taken a reading, the flag is cleared and the held value is left at −100.
    EXPECT_EQ (readings.vuLeftDb.load(), -100.0f);

    // No fresh reading: the needle stays, even in the middle of its ramp.
    EXPECT_NEAR (tickAndPaint (*meter), 1.0 / 3.0, 1.0e-6);

    // A reading at the same target continues the ramp instead of restarting it.
    storeReading (readings.vuLeftNew, readings.vuLeftDb, -3.0f);
    // −3 dB pins to 1 as well, so the target is unchanged and the ramp goes on to two thirds.
    EXPECT_NEAR (tickAndPaint (*meter), 2.0 / 3.0, 1.0e-6);
    storeReading (readings.vuLeftNew, readings.vuLeftDb, -7.0f);
    EXPECT_NEAR (tickAndPaint (*meter), 1.0, 1.0e-6);

    // The right reading belongs to the other meter.
    storeReading (readings.vuRightNew, readings.vuRightDb, -50.0f);
    EXPECT_NEAR (tickAndPaint (*meter), 1.0, 1.0e-6);
    // The right pair's flag stays raised because this left meter never consumed it.
    EXPECT_TRUE (readings.vuRightNew.load());
}

TEST_F (KVMeterTest, RightMeterTakesTheRightReading)
{
    auto meter = makeMeter (1);
    storeReading (readings.vuLeftNew, readings.vuLeftDb, -7.0f);
    storeReading (readings.vuRightNew, readings.vuRightDb, -30.0f);

    // −30 dB targets rest (0.0206547), and the first tick covers a third of the way from 0.
    EXPECT_NEAR (tickAndPaint (*meter), 0.0206547 / 3.0, 1.0e-6);
    EXPECT_FALSE (readings.vuRightNew.load());
    EXPECT_TRUE (readings.vuLeftNew.load());
}

TEST_F (KVMeterTest, MeterOfAnotherChannelNeverTakesReadings)
{
    auto meter = makeMeter (2);
    storeReading (readings.vuLeftNew, readings.vuLeftDb, -7.0f);
    storeReading (readings.vuRightNew, readings.vuRightDb, -7.0f);

    // Neither tick moves the needle, and both flags stay raised for the meters that own them.
    EXPECT_EQ (tickAndPaint (*meter), 0.0);
    EXPECT_EQ (tickAndPaint (*meter), 0.0);
    EXPECT_TRUE (readings.vuLeftNew.load());
    EXPECT_TRUE (readings.vuRightNew.load());
}

TEST_F (KVMeterTest, NeedleIsStretchedAndDroppedByAFifth)
{
    // An opaque white needle makes every drawn pixel show as alpha 255.
    needle.clear (needle.getBounds(), juce::Colours::white);
    auto meter = makeMeter (0);
    const auto image = meter->createComponentSnapshot (meter->getLocalBounds());

    // 68 x 0.2 = 13.6 rows stay empty at the top.
    EXPECT_EQ (image.getPixelAt (78, 12).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (78, 14).getAlpha(), 255);
    // Opaque pixels at columns 1 and 154 of row 66 show that the needle spans nearly the full
    // 156-pixel width.
    EXPECT_EQ (image.getPixelAt (1, 66).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (154, 66).getAlpha(), 255);
}

TEST_F (KVMeterTest, RepaintsOnlyWhenTheNeedleShowsAnotherFrame)
{
    // Here the real frame images are used, so a repaint happens only when the chosen frame
    // changes.
    KVMeter meter (0, readings, KVImages::arrowVULeft);
    meter.setSize (156, 68);
    auto& repaints = kvtest::recordRepaints (meter);

    const struct
    {
        std::optional<float> reading;
        bool repaints;
    } ticks[] = {
        { std::nullopt, false }, // nothing fresh
        { -97.0f, false },       // silence: a third of the way to rest, still frame 22
        { -97.0f, true },        // two thirds: frame 23
        { -97.0f, false },       // at rest, still frame 23
        { -97.0f, false },       // resting
        { -7.0f, true },         // loud: every step of the ramp shows
        { -7.0f, true },
        { -7.0f, true },
        { -7.0f, false }, // pinned
        { -6.0f, false },
        { std::nullopt, false },
    };

    for (size_t i = 0; i < std::size (ticks); ++i)
    {
        SCOPED_TRACE (i);

        if (ticks[i].reading.has_value())
            storeReading (readings.vuLeftNew, readings.vuLeftDb, *ticks[i].reading);

        // The areas are cleared before each tick, so every row of the table checks only its own
        // tick.
        repaints.areas.clear();
        meter.timerCallback();
        EXPECT_EQ (! repaints.areas.empty(), ticks[i].repaints);
    }
}

TEST (KVCassetteComponent, AgePicksOneOf128Frames)
{
    // The ends of the age range map to the first and last of 128 frames, and the midpoint maps to
    // 64.
    EXPECT_EQ (KVCassetteComponent::ageFrameIndex (0.0), 0);
    EXPECT_EQ (KVCassetteComponent::ageFrameIndex (0.5), 64);
    EXPECT_EQ (KVCassetteComponent::ageFrameIndex (1.0), 127);
}

TEST (KVCassetteComponent, FollowsAgeAndTheClock)
{
    KVProcessor processor;
    auto& clock = processor.animationClock;
    KVCassetteComponent cassette (clock, processor.parameterState);
    cassette.setSize (339, 216);
    // This snapshot, taken with the clock at zero, is the baseline that the moved picture must
    // differ from.
    const auto fresh = cassette.createComponentSnapshot (cassette.getLocalBounds());

    // The comparison assumes both images have the same size, which holds because every snapshot
    // uses the same local bounds.
    const auto differ = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;

        return false;
    };

    // The reels and the tape pack move once the 40 ms poll has seen the clock.
    clock.leftReelPhase = 0.25f;
    clock.rightReelPhase = 0.5f;
    clock.tapePosition = 0.5f;
    juce::Image turned;
    // pumpUntil runs the message loop until the lambda returns true, so the poll can take the new
    // clock values.
    EXPECT_TRUE (kvtest::pumpUntil ([&] {
        turned = cassette.createComponentSnapshot (cassette.getLocalBounds());
        return differ (fresh, turned);
    }));

    // "Age" picks another frame at once: the picture reads it at every paint.
    kvtest::setParameter (processor, KVParameterId::AGE, 1.0f);
    EXPECT_TRUE (differ (turned, cassette.createComponentSnapshot (cassette.getLocalBounds())));
}

TEST (KVCassetteComponent, RepaintsOnlyTheAreasThatShowAnotherFrame)
{
    KVProcessor processor;
    auto& clock = processor.animationClock;
    KVCassetteComponent cassette (clock, processor.parameterState);
    cassette.setSize (339, 216);
    auto& repaints = kvtest::recordRepaints (cassette);

    // These are the exact rectangles that the cassette is expected to repaint for each reel and
    // for the tape pack.
    const juce::Rectangle<int> leftReel (78, 74, 43, 45), rightReel (216, 74, 43, 45), tape (137, 81, 64, 32);

    const struct
    {
        float left, right, tape;
        std::vector<juce::Rectangle<int>> areas;
    } steps[] = {
        { 0.0f, 0.0f, 0.0f, {} },                   // the transport stands
        { 0.5f, 0.0f, 0.001f, { leftReel } },       // the tape pack stays on its frame
        { 0.5f, 0.3f, 0.01f, { rightReel, tape } }, // the left reel stays
        { 0.4995f, 0.3f, 0.01f, {} },               // within a frame of the reel
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE (i);
        clock.leftReelPhase = steps[i].left;
        clock.rightReelPhase = steps[i].right;
        clock.tapePosition = steps[i].tape;
        repaints.areas.clear();
        // 60 ms guarantees at least one 40 ms poll runs before the areas are checked.
        kvtest::pumpMessages (60); // the 40 ms poll

        // The whole vector is compared, so the order of the areas matters: the right reel comes
        // before the tape.
        EXPECT_EQ (repaints.areas, steps[i].areas);
    }
}

TEST (KVCounter, RepaintsOnlyWhenAWheelShowsAnotherFrame)
{
    KVAnimationClock clock;
    KVCounter counter (clock);
    counter.setSize (60, 27);
    auto& repaints = kvtest::recordRepaints (counter);

    // The tenths wheel, the fastest, shows frame round (127 x tenths).
    const struct
    {
        float phase;
        bool repaints;
    } steps[] = {
        { 0.0f, false },     // the transport stands
        { 0.00001f, false }, // 00.001: every wheel on its frame
        { 0.00005f, true },  // 00.005: the tenths wheel on its next frame
        { 0.00005f, false },
        { 0.5f, true },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE (i);
        // The counter sees the new phase only when its poll runs, which is why the messages are
        // pumped next.
        clock.counterPhase = steps[i].phase;
        repaints.areas.clear();
        kvtest::pumpMessages (60); // the 40 ms poll

        EXPECT_EQ (! repaints.areas.empty(), steps[i].repaints);
    }
}

TEST (KVCounter, EachWheelRollsWithItsOwnDigit)
{
    KVAnimationClock clock;

    const auto wheels = [&clock] (float phase) {
        clock.counterPhase = phase;
        // A new counter is built for every phase because it takes the phase in its constructor, so
        // no pump is needed.
        KVCounter counter (clock); // takes the phase at once
        counter.setSize (60, 27);
        const auto image = counter.createComponentSnapshot (counter.getLocalBounds());

        std::array<juce::Image, 3> result;
        // The 60-pixel-wide counter is split into three 20-pixel columns, read left to right as
        // tens, units and tenths.
        for (int i = 0; i < 3; ++i)
            result[(size_t) i] = image.getClippedImage ({ i * 20, 0, 20, 27 }).createCopy();
        return result;
    };

    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    // These frames at phase 0 are the zero picture of each wheel.
    const auto zero = wheels (0.0f);

    // 100 x phase shown as tens, units and tenths: which wheels leave zero.
    const struct
    {
        float phase;
        bool tensMoved, unitsMoved, tenthsMoved;
    } cases[] = {
        { 0.5f, true, false, false }, // 50.0
        { 0.05f, true, true, false }, // 05.0
        { 0.005f, true, true, true }, // 00.5
    };

    // The table shows that the wheels roll continuously. At 05.0 the tens wheel has left its zero
    // frame although its digit is still 0. At 50.0 the units and tenths wheels are back on frames
    // that match zero.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.phase);
        const auto shown = wheels (c.phase);
        EXPECT_EQ (! same (shown[0], zero[0]), c.tensMoved);
        EXPECT_EQ (! same (shown[1], zero[1]), c.unitsMoved);
        EXPECT_EQ (! same (shown[2], zero[2]), c.tenthsMoved);
    }
}
