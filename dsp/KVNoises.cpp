#include "KVNoises.h"

void KVNoises::prepareToPlay (double, int) {}
void KVNoises::processBlock (juce::AudioBuffer<float>&) {}
void KVNoises::setNoise (int, float) {}
void KVNoises::setBadCable (float) {}
void KVNoises::setPlaying (bool) {}
