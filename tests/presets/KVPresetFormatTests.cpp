/*
 * Checks that writePreset stores every parameter except Power without changing the caller's tree,
 * and that the stored data reads back with KVPresetFormat::numChildren children. holdsPreset must
 * accept that data and reject both the full state and an empty block.
 */
#include "presets/KVPresetFormat.h"
#include "processor/KVProcessor.h"

#include <gtest/gtest.h>

TEST (KVPresetFormat, WrittenPresetHoldsEveryParameterButPowerAndReadsBack)
{
    KVProcessor p;
    const auto state = p.parameterState.copyState();

    juce::MemoryOutputStream written;
    KVPresetFormat::writePreset (state, written);
    // The full state has 18 children, so writePreset must work on its own copy when it removes
    // Power.
    EXPECT_EQ (state.getNumChildren(), 18) << "the caller's tree is left whole";

    juce::MemoryInputStream input (written.getData(), written.getDataSize(), false);
    const auto tree = KVPresetFormat::readPresetTree (input);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getNumChildren(), KVPresetFormat::numChildren);
    EXPECT_FALSE (tree.getChildWithProperty ("id", KVParameterId::POWER).isValid());

    // The whole state, "Power" included, is one child too many.
    juce::MemoryOutputStream whole;
    state.writeToStream (whole);
    EXPECT_FALSE (KVPresetFormat::holdsPreset (whole.getMemoryBlock()));
    EXPECT_TRUE (KVPresetFormat::holdsPreset (written.getMemoryBlock()));
    // An empty block is rejected too.
    EXPECT_FALSE (KVPresetFormat::holdsPreset ({}));
}
