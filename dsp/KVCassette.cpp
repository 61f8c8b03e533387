#include "KVCassette.h"

void KVCassette::prepareToPlay (double, int) {}
void KVCassette::processBlock (juce::AudioBuffer<float>&) {}
void KVCassette::setAge (float) {}
void KVCassette::setBias (float) {}
void KVCassette::setDirt (float) {}
void KVCassette::setFrequencyResponse (float) {}
int KVCassette::getLatencyInSamples() const { return 0; }
