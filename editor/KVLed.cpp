#include "KVLed.h"

#include "parameters/KVParameterId.h"

KVLed::KVLed (std::function<juce::Image (bool)> imageForLit, juce::AudioProcessorValueTreeState& parametersToFollow)
    : getImage (std::move (imageForLit)),
      parameters (parametersToFollow)
{
    setLookAndFeel (this);

    setEnabled (parameters.getParameter (KVParameterId::POWER)->getValue() > 0.5f);
    parameters.addParameterListener (KVParameterId::POWER, this);
}

KVLed::~KVLed()
{
    parameters.removeParameterListener (KVParameterId::POWER, this);
    setLookAndFeel (nullptr);
}

void KVLed::drawToggleButton (juce::Graphics& g, juce::ToggleButton&, bool, bool)
{
    const auto image = getImage (getToggleState() && isEnabled());

    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, false);
}

void KVLed::parameterChanged (const juce::String&, float newValue)
{
    // Host automation may arrive on the audio thread: store and post, without
    // allocating; repeated changes before the message arrives make one update.
    powerOn.store (newValue > 0.5f);
    triggerAsyncUpdate();
}

void KVLed::handleAsyncUpdate()
{
    setEnabled (powerOn.load());
}
