/*
 * Smooths gain reductions in place with a one-pole filter, using the attack coefficient while the
 * reduction deepens and the release coefficient while it recovers. A setter recomputes its
 * coefficient only when the time changes; prepare recomputes both for the rate and clears the
 * state, which process carries across blocks.
 */
#include "LevelDetector.h"

#include <cmath>

double LevelDetector::coefficientFor (double seconds, double rate)
{
    // 0.01 s at 48 kHz gives exp(-1/480), about 0.99792; before prepare the rate is 0, so the
    // coefficient is 0 and each output equals its input.
    return rate > 0.0 ? std::exp (-1.0 / (seconds * rate)) : 0.0;
}

void LevelDetector::setAttack (double seconds)
{
    if (seconds != attackTime)
    {
        attackTime = seconds;
        attackAlpha = coefficientFor (attackTime, sampleRate);
    }
}

void LevelDetector::setRelease (double seconds)
{
    if (seconds != releaseTime)
    {
        releaseTime = seconds;
        releaseAlpha = coefficientFor (releaseTime, sampleRate);
    }
}

void LevelDetector::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    attackAlpha = coefficientFor (attackTime, sampleRate);
    releaseAlpha = coefficientFor (releaseTime, sampleRate);
    state = 0.0;
}

void LevelDetector::process (float* values, int count)
{
    auto s = state;

    // Both coefficients and their complements held in registers through the
    // block rather than reloaded and subtracted at every sample.
    const auto attack = attackAlpha, release = releaseAlpha;
    const auto attackRest = 1.0 - attack, releaseRest = 1.0 - release;

    for (int i = 0; i < count; ++i)
    {
        const double x = values[i];
        // A value below the state is a deeper reduction.
        const auto deepening = s > x;
        s = (deepening ? attack : release) * s + (deepening ? attackRest : releaseRest) * x;
        values[i] = (float) s;
    }

    state = s;
}
