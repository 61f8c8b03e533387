// Prints what the processor itself reports (name, parameters, latency), for the
// format smoke test to compare the hosted bundles against.
#include "processor/KVProcessor.h"

#include <iostream>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    KVProcessor processor;

    std::cout << "name\t" << processor.getName() << "\n";

    for (auto* parameter : processor.getParameters())
        std::cout << "parameter\t" << parameter->getName (256) << "\t" << parameter->getDefaultValue() << "\n";

    for (auto rate : { 44100.0, 96000.0 })
    {
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
        std::cout << "latency\t" << (int) rate << "\t" << processor.getLatencySamples() << "\n";
    }

    return 0;
}
