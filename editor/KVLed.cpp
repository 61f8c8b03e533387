#include "KVLed.h"

#include "processor/KVProcessor.h"

KVLed::KVLed (std::function<juce::Image (bool)> imageForLit, KVProcessor& processorToFollow)
    : getImage (std::move (imageForLit)),
      processor (processorToFollow)
{
    setLookAndFeel (this);

    // Creates the weak-reference master here, so that other threads only copy it.
    [[maybe_unused]] const juce::Component::SafePointer<KVLed> weakSelf (this);

    setEnabled (processor.parameterState.getParameter (KVParameterId::POWER)->getValue() > 0.5f);
    processor.parameterState.addParameterListener (KVParameterId::POWER, this);
}

KVLed::~KVLed()
{
    processor.parameterState.removeParameterListener (KVParameterId::POWER, this);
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
    // Host automation may arrive on the audio thread: only post the change.
    juce::MessageManager::callAsync ([led = juce::Component::SafePointer<KVLed> (this), newValue]
                                     {
                                         if (led != nullptr)
                                             led->setEnabled (newValue > 0.5f);
                                     });
}
