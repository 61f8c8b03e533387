#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/KVVuReadings.h"

#include <functional>

// One VU needle. Every 25 ms it takes the fresh reading for its channel, if
// any, and moves the needle a third of the way to the new level; it repaints
// only when that brings up another frame of the needle strip.
class KVMeter : public juce::Component,
                public juce::Timer
{
public:
    KVMeter (int channelToShow, KVVuReadings& readingsToTake, std::function<juce::Image (double)> imageForPosition);

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Needle position (0 to 1) for a reading in decibels.
    static float needlePositionFor (float readingDb);

private:
    int channel;
    KVVuReadings& readings;
    std::function<juce::Image (double)> needleImage;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> needlePosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVMeter)
};
