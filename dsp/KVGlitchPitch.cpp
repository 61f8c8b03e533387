#include "KVGlitchPitch.h"

void KVGlitchPitch::prepareToPlay (double, int) {}
void KVGlitchPitch::processBlock (juce::AudioBuffer<float>&) {}
void KVGlitchPitch::setDelayTime (float) {}
void KVGlitchPitch::setFeedback (float) {}
void KVGlitchPitch::snapToTargets() {}
