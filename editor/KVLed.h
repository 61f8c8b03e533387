#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// One of the "Noise type" lights: lit while toggled on and enabled. It follows
// "Power": while the deck is off it is dark and ignores clicks. Its own look.
class KVLed : public juce::ToggleButton,
              private juce::LookAndFeel_V4,
              private juce::AudioProcessorValueTreeState::Listener,
              private juce::AsyncUpdater
{
public:
    KVLed (std::function<juce::Image (bool)> imageForLit, juce::AudioProcessorValueTreeState& parametersToFollow);
    ~KVLed() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // "Power" changed, on whichever thread changed it.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

private:
    void handleAsyncUpdate() override;

    std::function<juce::Image (bool)> getImage;
    juce::AudioProcessorValueTreeState& parameters;
    std::atomic<bool> powerOn { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVLed)
};
