/*
 * Maps a biquad onto a trapezoidal state-variable filter with mixed outputs, followed by an
 * optional three-tap FIR, and runs it on both channels at once.
 */
#include "MZTiStage.h"

#include <cmath>

void MZTiStage::setFromBiquad (const AudioFilter::BiquadParam& p)
{
    // g squared is the denominator's value at z = 1 over its value at z = -1; the mix gains come
    // from the numerator at z = -1, its b0 - b2 term and its value at z = 1, each scaled by e.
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
    s1 = s2 = x1 = x2 = TapeFilters::Pair {};
}

void MZTiStage::process (const float* const* inputs, float* const* outputs, int count)
{
    // A local copy, so that stores to an output (which may alias its input) force no reloads.
    auto stage = *this;

    for (int i = 0; i < count; ++i)
    {
        const auto y = stage.processSample (TapeFilters::Pair { inputs[0][i], inputs[1][i] });
        outputs[0][i] = y[0];
        outputs[1][i] = y[1];
    }

    *this = stage;
}
