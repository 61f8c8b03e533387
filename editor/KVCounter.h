#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KVProcessor;

// The three-wheel tape counter: tens, units and tenths of 100 x the processor's
// counter phase, on continuously rolling wheels. Polls every 40 ms.
class KVCounter : public juce::Component,
                  private juce::Timer
{
public:
    explicit KVCounter (KVProcessor& processorToRead);
    ~KVCounter() override;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    KVProcessor& processor;
    float counterValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVCounter)
};
