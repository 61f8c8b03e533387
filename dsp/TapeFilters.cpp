/*
 * Filter design helpers: copy a framework second-order design into both channels of a stereo
 * section, compute a peaking biquad directly, and build a range skewed about a centre value.
 */
#include "TapeFilters.h"

namespace TapeFilters
{
    void design (StereoSection& section, const Coefficients::Ptr& coefficients)
    {
        jassert (coefficients->getFilterOrder() == 2);
        const auto* c = coefficients->getRawCoefficients();

        // Each channel gets the same coefficients and cleared states, so designing anew also
        // resets the section.
        for (auto& f : section)
            f = { c[0], c[1], c[2], c[3], c[4], 0.0f, 0.0f };
    }

    Biquad designPeak (double frequency, double gain, double q, double sampleRate)
    {
        // Keeps the design away from 0 Hz, where it degenerates.
        constexpr double lowestFrequency = 2.0;

        const auto w0 = juce::MathConstants<double>::twoPi * juce::jmax (frequency, lowestFrequency) / sampleRate;
        const auto amplitude = juce::jmax (std::sqrt (gain), 0.0);
        const auto alpha = std::sin (w0) * 0.5 / q;
        const auto norm = 1.0 + alpha / amplitude;
        // Every term is divided by a0 = 1 + alpha / amplitude; a peak's b1 and a1 are equal, so
        // one value fills both.
        const auto b1 = (float) (-2.0 * std::cos (w0) / norm);

        return { (float) ((1.0 + alpha * amplitude) / norm), b1, (float) ((1.0 - alpha * amplitude) / norm),
                 b1, (float) ((1.0 - alpha / amplitude) / norm) };
    }

    juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
    {
        juce::NormalisableRange<float> range (start, end, 0.0f);
        range.setSkewForCentre (centre);
        return range;
    }
}
