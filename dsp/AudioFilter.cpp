#include "AudioFilter.h"

#include <algorithm>
#include <cmath>

namespace AudioFilter
{
    namespace
    {
        constexpr double pi = 3.141592653589793238;
        constexpr double shelfQ = 0.71;
        constexpr double log10APerDb = 0.025; // A = 10^(dB / 40), the square root of the shelf gain

        // The level is corrected at three probes: 1 Hz at this rate (scaled
        // with the rate), a sixth and a third of the rate.
        constexpr double lowProbeRate = 44100.0;

        // N(s) / D(s) with s normalised to the corner frequency.
        struct Prototype
        {
            double n2, n1, n0;
            double d2, d1;
        };

        // Maps the complex root pair of a s^2 + b s + c to 1 + c1 z^-1 + c2 z^-2.
        void mapRoots (double a, double b, double c, double wT, double& c1, double& c2)
        {
            const auto sigma = -b / (2.0 * a);
            const auto omega = -std::sqrt (std::max (0.0, 4.0 * a * c - b * b)) / (2.0 * a);
            const auto rho = std::exp (sigma * wT);
            const auto theta = omega * wT;
            const auto re = rho * std::cos (theta);
            const auto im = rho * std::sin (theta);
            c1 = -2.0 * re;
            c2 = re * re + im * im;
        }

        // Squared magnitude of 1 + c1 z^-1 + c2 z^-2, with phi = sin^2 (w / 2).
        double digitalMagnitudeSquared (double c1, double c2, double phi)
        {
            const auto sum = 1.0 + c1 + c2;
            return sum * sum - 4.0 * phi * (c1 + 4.0 * c2 + c1 * c2) + 16.0 * c2 * phi * phi;
        }

        double analogMagnitudeSquared (const Prototype& p, double x)
        {
            const auto numRe = p.n0 - p.n2 * x * x;
            const auto numIm = x * p.n1;
            const auto denRe = 1.0 - p.d2 * x * x;
            const auto denIm = x * p.d1;
            return (numIm * numIm + numRe * numRe) / (denIm * denIm + denRe * denRe);
        }
    }

    void ParametricCreator::createMZTiStage (BiquadParam& result, double frequency, double gainDb,
                                             double sampleRate, FilterType shape)
    {
        const auto A = std::pow (10.0, log10APerDb * gainDb);
        const auto sqrtA = std::sqrt (A);

        const auto p = shape == FilterType::LowShelf ? Prototype { A, A * sqrtA / shelfQ, A * A, A, sqrtA / shelfQ }
                                                     : Prototype { A, sqrtA / shelfQ, 1.0, 1.0 / A, sqrtA / (A * shelfQ) };

        const auto wT = 2.0 * pi * frequency / sampleRate;

        result.b0 = 1.0;
        mapRoots (p.n2, p.n1, p.n0, wT, result.b1, result.b2);
        mapRoots (p.d2, p.d1, 1.0, wT, result.a1, result.a2);

        // Matched-z keeps the shape but not the level: measure the error at the probes.
        double gains[3];
        const double probes[3] = { sampleRate / lowProbeRate, sampleRate / 6.0, sampleRate / 3.0 };

        for (int i = 0; i < 3; ++i)
        {
            const auto s = std::sin (pi * probes[i] / sampleRate);
            const auto phi = s * s;
            const auto digital = digitalMagnitudeSquared (result.b1, result.b2, phi)
                                 / digitalMagnitudeSquared (result.a1, result.a2, phi);
            gains[i] = std::sqrt (analogMagnitudeSquared (p, probes[i] / frequency) / digital);
        }

        const auto g0 = gains[0], g1 = gains[1], g2 = gains[2];

        // Taps whose magnitude is g0 at DC, g1 at fs/6 and g2 at fs/3.
        result.fir1 = (g0 - std::sqrt (std::max (0.0, g0 * g0 - 2.0 * g1 * g1 + 2.0 * g2 * g2))) / 2.0;
        result.fir2 = (3.0 * (g0 - result.fir1)
                       - std::sqrt (std::max (0.0, 12.0 * g1 * g1 - 3.0 * g0 * g0 - 6.0 * g0 * result.fir1
                                                       - 3.0 * result.fir1 * result.fir1)))
                      / 6.0;
        result.fir0 = g0 - result.fir1 - result.fir2;
        result.hasFir = true;
    }
}
