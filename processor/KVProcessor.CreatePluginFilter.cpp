/*
 * Creates the plug-in's processor when the host asks for one.
 */
#include "KVProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KVProcessor();
}
