#pragma once

// Second-order shelf design by the matched Z-transform, with a three-tap FIR
// that corrects the digital magnitude to the analog prototype's.
namespace AudioFilter
{
    enum class FilterType
    {
        LowShelf,
        HighShelf
    };

    // (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), followed by the FIR
    // fir0 + fir1 z^-1 + fir2 z^-2 when hasFir is set.
    struct BiquadParam
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0;
        double a1 = 0.0, a2 = 0.0;
        double fir0 = 1.0, fir1 = 0.0, fir2 = 0.0;
        bool hasFir = false;
    };

    class ParametricCreator
    {
    public:
        // Overwrites every field of `result`.
        static void createMZTiStage (BiquadParam& result, double frequency, double gainDb,
                                     double sampleRate, FilterType shape);
    };
}
