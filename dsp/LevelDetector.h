#pragma once

// Attack/release smoothing of a gain reduction in dB, in double precision.
// The attack coefficient applies while the reduction deepens.
class LevelDetector
{
public:
    LevelDetector() = default;

    void setAttack (double seconds);
    void setRelease (double seconds);

    // Stores the rate, recomputes both coefficients and clears the state.
    void prepare (double newSampleRate);

    // Smooths the gain reductions in place; the state carries over between calls.
    void process (float* values, int count);

private:
    static double coefficientFor (double seconds, double rate);

    double attackTime = 0.01;
    double attackAlpha = 0.0;
    double releaseTime = 0.14;
    double releaseAlpha = 0.0;
    double state = 0.0;
    double sampleRate = 0.0;
};
