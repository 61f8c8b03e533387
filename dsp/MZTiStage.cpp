#include "MZTiStage.h"

#include <cmath>

void MZTiStage::setFromBiquad (const AudioFilter::BiquadParam& p)
{
    const auto gd = std::sqrt ((1.0 + p.a1 + p.a2) / (1.0 - p.a1 + p.a2));
    const auto kd = 2.0 * (1.0 - p.a2) / std::sqrt ((1.0 + p.a2) * (1.0 + p.a2) - p.a1 * p.a1);
    const auto e = 1.0 + gd * (gd + kd);

    g = (float) gd;
    k = (float) kd;
    h = (float) (1.0 / e);
    m0 = (float) ((p.b0 - p.b1 + p.b2) * e / 4.0);
    m1 = (float) ((p.b0 - p.b2) * e / (2.0 * gd));
    m2 = (float) ((p.b0 + p.b1 + p.b2) * e / (4.0 * gd * gd));

    fir0 = (float) p.fir0;
    fir1 = (float) p.fir1;
    fir2 = (float) p.fir2;
    hasFir = p.hasFir;
}

void MZTiStage::reset()
{
    for (auto& state : channelStates)
        state = {};
}

void MZTiStage::process (const float* const* inputs, float* const* outputs, int count)
{
    // Locals, so that stores to an output (which may alias its input) force no reloads.
    auto& left = channelStates[0];
    auto& right = channelStates[1];
    auto l1 = left.s1, l2 = left.s2, r1 = right.s1, r2 = right.s2;
    const auto gain = g, damping = k, norm = h, mixHigh = m0, mixBand = m1, mixLow = m2;
    const auto* inL = inputs[0];
    const auto* inR = inputs[1];
    auto* outL = outputs[0];
    auto* outR = outputs[1];

    for (int i = 0; i < count; ++i)
    {
        const auto hpL = (inL[i] - (damping + gain) * l1 - l2) * norm;
        const auto hpR = (inR[i] - (damping + gain) * r1 - r2) * norm;
        const auto bpL = gain * hpL + l1;
        const auto bpR = gain * hpR + r1;
        const auto lpL = gain * bpL + l2;
        const auto lpR = gain * bpR + r2;
        l1 = 2.0f * bpL - l1;
        r1 = 2.0f * bpR - r1;
        l2 = 2.0f * lpL - l2;
        r2 = 2.0f * lpR - r2;
        outL[i] = mixHigh * hpL + mixBand * bpL + mixLow * lpL;
        outR[i] = mixHigh * hpR + mixBand * bpR + mixLow * lpR;
    }

    left.s1 = l1;
    left.s2 = l2;
    right.s1 = r1;
    right.s2 = r2;

    if (hasFir)
    {
        applyFir (outL, count, left);
        applyFir (outR, count, right);
    }
}

void MZTiStage::applyFir (float* samples, int count, ChannelState& state) const noexcept
{
    const auto t0 = fir0, t1 = fir1, t2 = fir2;
    auto x1 = state.x1, x2 = state.x2;

    for (int i = 0; i < count; ++i)
    {
        const auto y = samples[i];
        samples[i] = t0 * y + t1 * x1 + t2 * x2;
        x2 = x1;
        x1 = y;
    }

    state.x1 = x1;
    state.x2 = x2;
}
