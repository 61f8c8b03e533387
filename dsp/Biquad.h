#pragma once

// One second-order section in transposed direct form II, single precision.
// The leading denominator coefficient is 1.
struct Biquad
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
};
