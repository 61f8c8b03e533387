#include "KVVoltageProblem.h"

void KVVoltageProblem::prepareToPlay (double, int) {}
void KVVoltageProblem::processBlock (juce::AudioBuffer<float>&) {}
void KVVoltageProblem::setDepth (float) {}
void KVVoltageProblem::setRate (float) {}
void KVVoltageProblem::setJitter (float) {}
