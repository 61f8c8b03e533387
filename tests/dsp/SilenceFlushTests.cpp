#include "dsp/SilenceFlush.h"
#include "dsp/TapeFilters.h"

#include <gtest/gtest.h>

// A filter is cleared only when all its states have fallen below -200 dBFS:
// one state passing near 0 while another still rings is left alone (clearing
// it would change the sound while it plays), and each channel's lane is
// judged on its own.
TEST (SilenceFlush, ClearsAFilterOnlyWhenEveryStateIsSilent)
{
    struct Case
    {
        float first, second;
        bool cleared;
    };

    const Case cases[] = {
        { 3.0e-35f, -2.0e-36f, true },
        { 1.0e-10f, -1.0e-10f, true },
        { 0.0f, 0.0f, true },
        { 2.0e-10f, 0.0f, false },
        { 1.0e-20f, -0.3f, false },
        { -0.3f, 1.0e-20f, false },
    };

    for (const auto& c : cases)
    {
        // The case in the left lane, a filter that still rings in the right one.
        TapeFilters::Pair first { c.first, 0.5f }, second { c.second, 1.0e-20f };
        SilenceFlush::flush (first, second);

        EXPECT_EQ (first[0], c.cleared ? 0.0f : c.first) << c.first << ", " << c.second;
        EXPECT_EQ (second[0], c.cleared ? 0.0f : c.second) << c.first << ", " << c.second;
        EXPECT_EQ (first[1], 0.5f);
        EXPECT_EQ (second[1], 1.0e-20f);
    }
}
