#include "processor/KVAnimationClock.h"
#include "support/FakePlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    using Mode = kvtest::FakePlayHead::Mode;

    void expectReelsInOneTurn (const KVAnimationClock& clock)
    {
        for (const auto* phase : { &clock.leftReelPhase, &clock.rightReelPhase })
        {
            EXPECT_GE (phase->load(), 0.0f);
            EXPECT_LT (phase->load(), 1.0f);
        }
    }
}

TEST (KVAnimationClock, StandsStillUnlessPlaying)
{
    kvtest::FakePlayHead stopped { Mode::stopped }, noPosition { Mode::noPosition }, playing;

    const struct
    {
        juce::AudioPlayHead* head;
        double sampleRate;
    } cases[] = { { nullptr, 44100.0 }, { &stopped, 44100.0 }, { &noPosition, 44100.0 }, { &playing, 0.0 } };

    for (const auto& c : cases)
    {
        KVAnimationClock clock;
        clock.counterPhase = 0.25f;

        EXPECT_FALSE (clock.advanceAnimationClock (c.head, 44100, c.sampleRate));
        EXPECT_EQ (clock.counterPhase.load(), 0.25f);
        EXPECT_EQ (clock.tapePosition.load(), 0.0f);
        EXPECT_EQ (clock.leftReelPhase.load(), 0.0f);
        EXPECT_EQ (clock.rightReelPhase.load(), 0.0f);
    }
}

TEST (KVAnimationClock, PlaysRewindsAndWraps)
{
    constexpr double rate = 44100.0;
    constexpr int playSamples = 3087000; // 70 s
    constexpr int rewindSamples = 88200; // 2 s
    kvtest::FakePlayHead head;
    KVAnimationClock clock;

    ASSERT_TRUE (clock.advanceAnimationClock (&head, playSamples - 1000, rate));
    ASSERT_TRUE (clock.advanceAnimationClock (&head, 500, rate));
    EXPECT_EQ (clock.tapePosition.load(), (float) (playSamples - 500) / (float) playSamples);
    EXPECT_LT (clock.tapePosition.load(), 1.0f);

    // The block that ends on the 70 s mark belongs to the rewind.
    const auto leftBefore = clock.leftReelPhase.load();
    clock.advanceAnimationClock (&head, 500, rate);
    EXPECT_EQ (clock.tapePosition.load(), 1.0f);
    EXPECT_NE (clock.leftReelPhase.load(), leftBefore);
    expectReelsInOneTurn (clock);

    // A block long enough to turn the reels back past 0 leaves them within a turn.
    clock.advanceAnimationClock (&head, rewindSamples - 100, rate);
    EXPECT_NEAR (clock.tapePosition.load(), 100.0f / rewindSamples, 1.0e-6f);
    expectReelsInOneTurn (clock);

    // Past 72 s the tape starts again from the left reel.
    clock.advanceAnimationClock (&head, 500, rate);
    EXPECT_EQ (clock.tapePosition.load(), 400.0f / (float) playSamples);
    expectReelsInOneTurn (clock);

    // One counter turn per 2000 s.
    clock.counterPhase = 0.999999f;
    clock.advanceAnimationClock (&head, 500, rate);
    EXPECT_LT (clock.counterPhase.load(), 0.001f);

    clock.resetCounter();
    EXPECT_EQ (clock.counterPhase.load(), 0.0f);
    clock.advanceAnimationClock (&head, 500, rate);
    EXPECT_NEAR (clock.counterPhase.load(), 500.0f / 88200000.0f, 1.0e-9f);
}

// A reel turns once in 2.5 s at mid-tape, where both packs are equal; the
// full reel turns more slowly, and rewinding turns both back 2.5 times as fast.
TEST (KVAnimationClock, ReelsTurnWithTheirPacks)
{
    constexpr double rate = 48000.0;
    constexpr int block = 4800;          // a tenth of a second
    constexpr int playSamples = 3360000; // 70 s
    constexpr int rewindSamples = 96000; // 2 s
    kvtest::FakePlayHead head;

    // Turns of each reel over one block that ends at the given sample of the cycle.
    const auto turnsUntil = [&] (int end) {
        KVAnimationClock clock;
        clock.advanceAnimationClock (&head, end - block, rate);
        const auto left = clock.leftReelPhase.load(), right = clock.rightReelPhase.load();
        clock.advanceAnimationClock (&head, block, rate);

        const auto turned = [] (float from, float to) { return std::remainder ((double) to - from, 1.0); };
        return std::make_pair (turned (left, clock.leftReelPhase.load()), turned (right, clock.rightReelPhase.load()));
    };

    const struct
    {
        int end;
        double left, right;
    } cases[] = {
        { block, 0.1 / (1.5 * 2.5), 0.1 * 1.5 / 2.5 },   // start: packs 1.5 and 1 / 1.5
        { playSamples / 2, 0.1 / 2.5, 0.1 / 2.5 },       // mid-tape
        { playSamples + rewindSamples / 2, -0.1, -0.1 }, // mid-rewind
    };

    for (const auto& c : cases)
    {
        const auto [left, right] = turnsUntil (c.end);
        EXPECT_NEAR (left, c.left, 1.0e-3) << "at sample " << c.end;
        EXPECT_NEAR (right, c.right, 1.0e-3) << "at sample " << c.end;
    }
}

// One counter turn per 2000 s whatever the block size: hosts that split
// blocks for sample-accurate automation send blocks as short as one sample.
// Within a millionth of a turn after two seconds from anywhere on the dial;
// an hour's 0.01 % would be 180 millionths.
TEST (KVAnimationClock, CounterKeepsTimeWithAnyBlockSize)
{
    constexpr double rate = 48000.0;
    constexpr int seconds = 2;
    kvtest::FakePlayHead head;

    for (float start : { 0.15f, 0.6f, 0.9995f })
    {
        for (int block : { 1, 16, 64, 512, 4096 })
        {
            KVAnimationClock clock;
            clock.counterPhase = start;

            for (int done = 0; done < seconds * (int) rate; done += block)
                clock.advanceAnimationClock (&head, juce::jmin (block, seconds * (int) rate - done), rate);

            const auto expected = std::fmod ((double) start + seconds / 2000.0, 1.0);
            EXPECT_NEAR (clock.counterPhase.load(), expected, 1.0e-6) << "from " << start << ", block " << block;
        }
    }
}

// LV2 hosts may send the transport only when it changes, leaving the blocks
// in between without a position: those play on as the host last said. No
// play head, or one that has never given a position, counts as stopped.
TEST (KVAnimationClock, BlocksWithoutAPositionKeepTheLastReportedTransport)
{
    kvtest::FakePlayHead playing, stopped { Mode::stopped }, none { Mode::noPosition };

    const struct
    {
        std::vector<juce::AudioPlayHead*> heads;
        std::vector<bool> played;
    } cases[] = {
        { { &none, &none }, { false, false } },
        { { &playing, &none, &none }, { true, true, true } },
        { { &playing, &none, &stopped, &none }, { true, true, false, false } },
        { { &stopped, &none, &playing, &none }, { false, false, true, true } },
        { { &playing, nullptr, &none }, { true, false, false } },
    };

    for (const auto& c : cases)
    {
        KVAnimationClock clock;

        for (size_t block = 0; block < c.heads.size(); ++block)
        {
            const auto before = clock.counterPhase.load();
            EXPECT_EQ (clock.advanceAnimationClock (c.heads[block], 64, 48000.0), c.played[block]) << "block " << block;
            EXPECT_EQ (clock.counterPhase.load() > before, c.played[block]) << "block " << block;
        }
    }
}
