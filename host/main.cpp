#include "processor/KVProcessor.h"

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    KVProcessor processor;
    return processor.getName() == "Kalvorine" ? 0 : 1;
}
