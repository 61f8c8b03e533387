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

    // `anyReduction` false says every value is ±0 (no reduction): while the
    // ring holds nothing else, such values are not written, only passed over.
    void pushGains (const float* values, int count, bool anyReduction);

    // True when every value in the ring is ±0: readGains would give no reduction.
    bool holdsNoReduction() const noexcept { return valuesWithoutReduction >= (int) buffer.size(); }

    // Reshapes the values just pushed and the look-ahead length of values before them.
    void rampToDips();

    // Reads `count` values that are the look-ahead length older than the newest ones.
    void readGains (float* destination, int count);

private:
    int blockSize = 512;
    int delaySamples = 0;
    int writePosition = 0;
    int lastPushed = 0;
    int valuesWithoutReduction = 0; // the newest, counted up to the ring's length
    std::vector<float> buffer;
};
