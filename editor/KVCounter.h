#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/KVAnimationClock.h"

// The three-wheel tape counter: tens, units and tenths of 100 x the clock's
// counter phase, on continuously rolling wheels. Polls every 40 ms and
// repaints when a wheel shows another frame.
class KVCounter : public juce::Component,
                  private juce::Timer
{
public:
    explicit KVCounter (const KVAnimationClock& clockToShow);

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    // The frame of one wheel (0 tens, 1 units, 2 tenths) for a counter value.
    static juce::Image wheelImage (float value, int wheel);

    const KVAnimationClock& clock;
    float counterValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVCounter)
};
