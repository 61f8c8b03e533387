#pragma once

#include <vector>

// Ring of gain reductions in dB that fades into every dip linearly over the
// look-ahead time and hands the values back that much later.
class LookAhead
{
public:
    LookAhead() = default;

    void prepare (double newSampleRate, int newBlockSize);

    void pushGains (const float* values, int count);

    // Reshapes the values just pushed and the look-ahead length of values before them.
    void rampToDips();

    // Reads `count` values that are the look-ahead length older than the newest ones.
    void readGains (float* destination, int count);

    int getDelaySamples() const noexcept { return delaySamples; }

private:
    int normalise (int position) const noexcept;

    double sampleRate = 0.0;
    int blockSize = 512;
    float delaySeconds = 0.003f;
    int delaySamples = 0;
    int writePosition = 0;
    int lastPushed = 0;
    std::vector<float> buffer;
};
