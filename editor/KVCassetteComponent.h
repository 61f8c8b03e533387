#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/KVAnimationClock.h"

// The cassette picture: an ageing frame chosen by "Age", with reels that turn
// and a tape pack that winds as the clock runs. Polls every 40 ms and repaints
// only the reels and the tape pack, each when it shows another frame.
class KVCassetteComponent : public juce::Component,
                            private juce::AudioProcessorValueTreeState::Listener,
                            private juce::Timer,
                            private juce::AsyncUpdater
{
public:
    KVCassetteComponent (const KVAnimationClock& clockToShow, juce::AudioProcessorValueTreeState& parametersToFollow);
    ~KVCassetteComponent() override;

    void paint (juce::Graphics&) override;

    // Index into the ageing frames for an "Age" value from 0 to 1.
    static int ageFrameIndex (double age);

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    juce::Rectangle<float> leftReelArea() const;
    juce::Rectangle<float> rightReelArea() const;
    juce::Rectangle<float> tapeArea() const;

    const KVAnimationClock& clock;
    juce::AudioProcessorValueTreeState& parameters;
    float cachedTapePosition = 0.9f;
    float cachedLeftReelPhase = 0.0f;
    float cachedRightReelPhase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVCassetteComponent)
};
