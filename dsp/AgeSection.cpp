#include "AgeSection.h"

#include <limits>

namespace
{
    using namespace TapeFilters;

    constexpr int ageSteps = 100;
    constexpr int updateInterval = 16; // samples between peak and corner redesigns

    constexpr float wanderCentre = 0.5f, wanderSpread = 0.5f;
    constexpr float wanderHz = 9.77f;

    constexpr float peakLowestHz = 5100.0f, peakHighestHz = 6400.0f, peakCentreHz = 5790.0f;
    constexpr double peakQ = 0.22;
    constexpr float peakHighestGainLog = 0.2345f; // gain factor 10^x: +4.69 dB at Age 1
    constexpr float peakCentreGainLog = 0.1145f;  // +2.29 dB at Age 0.5

    constexpr float highPassLowestHz = 10.0f, highPassHighestHz = 33.0f, highPassCentreHz = 18.3f;
    constexpr float highPassResonance = 1.01f;
    constexpr float lowPassLowestHz = 8410.0f, lowPassHighestHz = 22000.0f, lowPassCentreHz = 13500.0f;
    constexpr float lowPassResonance = 1.15f;

    constexpr float shelfHz = 3520.0f, shelfQ = 0.71f;
    constexpr float shelfGainLog = -0.068f; // gain factor 10^x: -1.36 dB

    // Stereo width: the side signal is scaled by widestSide - sideNarrowing * Age,
    // blended in fully from Age 1 / widthBlendRate on.
    constexpr float widestSide = 0.6f, sideNarrowing = 0.5f, widthBlendRate = 8.0f;
}

AgeSection::AgeSection()
    : agePeakFrequencyRange (skewedRange (peakLowestHz, peakHighestHz, peakCentreHz)),
      agePeakGainRange (skewedRange (1.0f, std::pow (10.0f, peakHighestGainLog), std::pow (10.0f, peakCentreGainLog))),
      ageHighPassRange (skewedRange (highPassLowestHz, highPassHighestHz, highPassCentreHz)),
      ageLowPassRange (skewedRange (lowPassLowestHz, lowPassHighestHz, lowPassCentreHz))
{
}

void AgeSection::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto newSampleRate = spec.sampleRate;
    const auto maximumBlockSize = (int) spec.maximumBlockSize;
    sampleRate = (float) newSampleRate;

    ageOscillator.setMode (KVOscillator::Mode::straightLine);
    ageOscillator.setCentreAndSpread (wanderCentre, wanderSpread);
    ageOscillator.setFrequency (wanderHz);
    ageOscillator.prepare (sampleRate, 1);

    // The resonances never change; the corners are kept, designed anew for the rate.
    ageHighPass.design (ageHighPass.getCutoffFrequency(), highPassResonance, newSampleRate);
    ageHighPass.reset();

    design (ageShelf, Coefficients::makeHighShelf (newSampleRate, shelfHz, shelfQ, std::pow (10.0f, shelfGainLog)));

    ageLowPass.design (ageLowPass.getCutoffFrequency(), lowPassResonance, newSampleRate);
    ageLowPass.reset();

    ageValues.assign ((size_t) maximumBlockSize, 0.0f);
    wander.setSize (1, maximumBlockSize);

    age.reset (ageSteps);
}

const float* AgeSection::process (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    jassert (n <= (int) ageValues.size());

    for (int i = 0; i < n; ++i)
        ageValues[(size_t) i] = age.getNextValue();

    ageOscillator.processBlock (juce::dsp::AudioBlock<float> (wander).getSubBlock (0, (size_t) n));
    const auto* wandered = wander.getReadPointer (0);

    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    const auto rate = (double) sampleRate;
    auto shelf = loadPair (ageShelf);
    auto peak = loadPair (agePeakFilters);
    auto bassCut = ageHighPass, trebleCut = ageLowPass;

    // What Age maps to, kept while it holds still (NaN: not mapped yet).
    auto mappedAge = std::numeric_limits<float>::quiet_NaN();
    auto peakGain = 1.0f;

    for (int i = 0; i < n; ++i)
    {
        const auto a = ageValues[(size_t) i];

        if (i % updateInterval == 0)
        {
            if (a != mappedAge)
            {
                peakGain = agePeakGainRange.convertFrom0to1 (a);

                // The resonances are fixed since preparation; only the corners move.
                const auto highPassCutoff = ageHighPassRange.convertFrom0to1 (a);
                const auto lowPassCutoff = belowNyquist (ageLowPassRange.convertFrom0to1 (1.0f - a), rate);

                if (highPassCutoff != bassCut.getCutoffFrequency())
                    bassCut.design (highPassCutoff, highPassResonance, rate);

                if (lowPassCutoff != trebleCut.getCutoffFrequency())
                    trebleCut.design (lowPassCutoff, lowPassResonance, rate);

                mappedAge = a;
            }

            const auto frequency = belowNyquist (agePeakFrequencyRange.convertFrom0to1 (wandered[i]), rate);
            setCoefficients (agePeakFilters, peak, designPeak (frequency, peakGain, peakQ, rate));
        }

        // The fixed shelf comes first; as a time-invariant step it can share the loop.
        const auto y = trebleCut.lowPass (bassCut.highPass (runFlushingPeak (peak, run (shelf, Pair { channels[0][i], channels[1][i] }))));

        const auto width = widestSide - sideNarrowing * a;
        const auto amount = juce::jmin (1.0f, widthBlendRate * a);
        const auto l = y[0];
        const auto r = y[1];
        const auto mid = 0.5f * (l + r);
        const auto side = width * (l - r);
        channels[0][i] = (1.0f - amount) * l + amount * (mid + side);
        channels[1][i] = (1.0f - amount) * r + amount * (mid - side);
    }

    ageHighPass = bassCut;
    ageLowPass = trebleCut;
    storePair (ageShelf, shelf);
    storeStates (agePeakFilters, peak);
    return ageValues.data();
}

void AgeSection::processResting (juce::AudioBuffer<float>& mono) const
{
    auto shelf = ageShelf[0];
    auto bassCut = ageHighPass;
    bassCut.design (ageHighPassRange.convertFrom0to1 (0.0f), highPassResonance, sampleRate);
    auto trebleCut = ageLowPass;
    trebleCut.design (belowNyquist (ageLowPassRange.convertFrom0to1 (1.0f), sampleRate), lowPassResonance, sampleRate);

    for (auto* filter : { &bassCut, &trebleCut })
        filter->reset();

    auto* samples = mono.getWritePointer (0);

    for (int i = 0; i < mono.getNumSamples(); ++i)
    {
        const auto y = run (shelf, samples[i]);
        samples[i] = trebleCut.lowPass (bassCut.highPass (Pair { y, y }))[0];
    }
}
