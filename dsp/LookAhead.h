#pragma once

#include <vector>

// Ring of gain reductions in dB that fades into every dip linearly over the
// look-ahead length and hands the values back that much later.
class LookAhead
{
public:
    LookAhead() = default;

    // The look-ahead in samples (the main path's delay) and the maximum block.
    void prepare (int lookAheadSamples, int newBlockSize);

    void pushGains (const float* values, int count);

    // Reshapes the values just pushed and the look-ahead length of values before them.
    void rampToDips();

    // Reads `count` values that are the look-ahead length older than the newest ones.
    void readGains (float* destination, int count);

private:
    int blockSize = 512;
    int delaySamples = 0;
    int writePosition = 0;
    int lastPushed = 0;
    std::vector<float> buffer;
};
