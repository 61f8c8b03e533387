#include "KVAzimuth.h"

void KVAzimuth::prepareToPlay (double, int) {}
void KVAzimuth::processBlock (juce::AudioBuffer<float>&) {}
void KVAzimuth::setAzimuthX (float) {}
void KVAzimuth::setAzimuthY (float) {}
void KVAzimuth::snapToTargets() {}
