/*
 * Implements the Age section. For each block, process gathers the smoothed Age value of every
 * sample and the oscillator's wander. designBlock then works out peak and corner coefficients once
 * per 16 samples into designs, and filterBlock runs the shelf, peak, bass cut, treble cut and
 * width blend in one loop. While Age rests at 0 and the peak's states are cleared, the peak is
 * left out. If leaving it out would have changed its states, the block is restored from blockInput
 * and run again with the peak. mappedAge carries the last designed Age across blocks, and prepare
 * must run first to size the per-block arrays.
 */
#include "AgeSection.h"

#include <algorithm>
#include <limits>

namespace
{
    using namespace TapeFilters;
    using Mask = int __attribute__ ((vector_size (8)));

    // The number of samples a ramp takes to go from one Age target to the next.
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

// The gain range is in linear factors: 1 (0 dB) at Age 0, rising to 10^0.2345 ≈ 1.72 at Age 1.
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
    // One channel: a single wander drives the one peak centre that both sides share.
    ageOscillator.prepare (sampleRate, 1);

    // The resonances never change; the corners are kept, designed anew for the rate.
    ageHighPass.design (ageHighPass.getCutoffFrequency(), highPassResonance, newSampleRate);
    ageHighPass.reset();

    // The shelf's settings are constant, so it is designed only here, once per preparation.
    design (ageShelf, Coefficients::makeHighShelf (newSampleRate, shelfHz, shelfQ, std::pow (10.0f, shelfGainLog)));

    ageLowPass.design (ageLowPass.getCutoffFrequency(), lowPassResonance, newSampleRate);
    ageLowPass.reset();

    ageValues.assign ((size_t) maximumBlockSize, 0.0f);
    blockInput.setSize (2, maximumBlockSize);
    // One design per started group of 16 samples. A 512-sample block gives 32 designs, and 500
    // samples give (500 + 15) / 16 = 32.
    designs.resize (((size_t) maximumBlockSize + updateInterval - 1) / updateInterval);
    wander.setSize (1, maximumBlockSize);
    // NaN equals no Age value, so the first designBlock after preparing always designs the
    // corners.
    mappedAge = std::numeric_limits<float>::quiet_NaN();

    // Ends any ramp at the target, so a value set before preparation holds from the first sample.
    age.reset (ageSteps);
}

const float* AgeSection::process (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    jassert (n <= (int) ageValues.size());

    // All of the block's Age values are read first, since designBlock, filterBlock and the caller
    // all index them.
    for (int i = 0; i < n; ++i)
        ageValues[(size_t) i] = age.getNextValue();

    // Fills only the first n samples of the prepared wander buffer.
    ageOscillator.processBlock (juce::dsp::AudioBlock<float> (wander).getSubBlock (0, (size_t) n));

    // At Age 0 the peak's gain factor is 1: numerator and denominator are
    // equal, so from cleared states its output is its input and its states
    // stay cleared, wherever it is tuned. It is skipped then, and wakes
    // exactly as the ramp away from 0 begins. Only a value its flush turns
    // into 0 would set its states: such a block runs again with the peak.
    const auto peakAtRest = n > 0 && ageValues[0] == 0.0f && ! age.isSmoothing() && age.getCurrentValue() == 0.0f
                            && std::all_of (agePeakFilters.begin(), agePeakFilters.end(),
                                            [] (const Biquad& f) { return f.z1 == 0.0f && f.z2 == 0.0f; });

    if (peakAtRest)
    {
        // Keeps the input, so the block can be restored if the run without the peak fails.
        for (int c = 0; c < 2; ++c)
            blockInput.copyFrom (c, 0, buffer, c, 0, n);

        // Designs the corners only. This pass never reads the peak slots, so they are left empty.
        designBlock (n, false);

        if (filterBlock (buffer, std::false_type {}))
            return ageValues.data();

        // Restores the input and falls through to the full run. mappedAge is already set, so the
        // second designBlock keeps the corners as they are.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, blockInput, c, 0, n);
    }

    designBlock (n, true);
    filterBlock (buffer, std::true_type {});
    return ageValues.data();
}

template <typename PeakRuns>
bool AgeSection::filterBlock (juce::AudioBuffer<float>& buffer, PeakRuns)
{
    // The filters run in a loop of their own, free of calls, which keeps
    // their states in registers.
    const auto n = buffer.getNumSamples();
    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    auto shelf = loadPair (ageShelf);
    auto peak = loadPair (agePeakFilters);
    // Local copies, whose states are written back only when the block succeeds. A failed run
    // without the peak therefore leaves the section's states untouched.
    auto bassCut = ageHighPass, trebleCut = ageLowPass;
    // One flag per channel, set when the peak's flush would have turned a nonzero sample into 0.
    Mask flushed {};

    for (int i = 0; i < n; ++i)
    {
        const auto a = ageValues[(size_t) i];

        // Every 16th sample loads the next design: samples 0 to 15 use designs[0], samples 16 to
        // 31 use designs[1].
        if (i % updateInterval == 0)
        {
            const auto& design = designs[(size_t) (i / updateInterval)];

            if constexpr (PeakRuns::value)
                setCoefficients (peak, design.peak);

            bassCut.g = design.highPassG;
            bassCut.r2 = design.highPassR2;
            bassCut.h = design.highPassH;
            trebleCut.g = design.lowPassG;
            trebleCut.r2 = design.lowPassR2;
            trebleCut.h = design.lowPassH;
        }

        // The fixed shelf comes first; as a time-invariant step it can share the loop.
        const auto shelved = run (shelf, Pair { channels[0][i], channels[1][i] });
        Pair peaked;

        if constexpr (PeakRuns::value)
        {
            peaked = runFlushingPeak (peak, shelved);
        }
        else
        {
            // Without the peak, only its flush could alter a sample. snappedToZero applies that
            // flush, and any nonzero sample it zeroes marks its channel.
            peaked = snappedToZero (shelved);
            flushed |= (peaked == 0.0f) & (shelved != 0.0f);
        }

        const auto y = trebleCut.lowPass (bassCut.highPass (peaked));

        // Age 0 gives width 0.6 and amount 0, so the image passes unchanged. Age 0.05 gives amount
        // 0.4, amount reaches 1 from Age 0.125, and Age 1 gives width 0.1.
        const auto width = widestSide - sideNarrowing * a;
        const auto amount = juce::jmin (1.0f, widthBlendRate * a);
        const auto l = y[0];
        const auto r = y[1];
        const auto mid = 0.5f * (l + r);
        const auto side = width * (l - r);
        // With amount 1, l = 1, r = 0 and width 0.6: mid is 0.5 and side is 0.6, so the outputs
        // are 1.1 on the left and -0.1 on the right.
        channels[0][i] = (1.0f - amount) * l + amount * (mid + side);
        channels[1][i] = (1.0f - amount) * r + amount * (mid - side);
    }

    // Returns before anything is stored, so that process can rerun the block with the peak.
    if (flushed[0] != 0 || flushed[1] != 0)
        return false;

    ageHighPass.s1 = bassCut.s1;
    ageHighPass.s2 = bassCut.s2;
    ageHighPass.flushSilence();
    ageLowPass.s1 = trebleCut.s1;
    ageLowPass.s2 = trebleCut.s2;
    ageLowPass.flushSilence();
    storePair (ageShelf, shelf);

    // The stored peak takes the block's last design, the one in force for its final sample: for n
    // = 512 that is designs[31].
    if (PeakRuns::value && n > 0)
    {
        setCoefficients (agePeakFilters, peak, designs[(size_t) ((n - 1) / updateInterval)].peak);
        storeStates (agePeakFilters, peak);
    }

    return true;
}

// Works on copies of the corners and writes them back at the end. mappedAge and mappedPeakGain
// carry the last designed values into the next block.
void AgeSection::designBlock (int numSamples, bool withPeak)
{
    const auto* wandered = wander.getReadPointer (0);
    const auto rate = (double) sampleRate;
    auto bassCut = ageHighPass, trebleCut = ageLowPass;

    auto designedAge = mappedAge;
    auto peakGain = mappedPeakGain;

    for (int i = 0; i < numSamples; i += updateInterval)
    {
        const auto a = ageValues[(size_t) i];

        // While Age holds, the range mapping and the corner redesign are skipped. The peak is
        // still designed at every update, because its centre follows the wander.
        if (a != designedAge)
        {
            peakGain = agePeakGainRange.convertFrom0to1 (a);

            // The resonances are fixed since preparation; only the corners move.
            const auto highPassCutoff = ageHighPassRange.convertFrom0to1 (a);
            // The treble corner maps 1 - Age, so it falls as Age rises.
            const auto lowPassCutoff = belowNyquist (ageLowPassRange.convertFrom0to1 (1.0f - a), rate);

            // A corner is redesigned only when its frequency has actually changed.
            if (highPassCutoff != bassCut.getCutoffFrequency())
                bassCut.design (highPassCutoff, highPassResonance, rate);

            if (lowPassCutoff != trebleCut.getCutoffFrequency())
                trebleCut.design (lowPassCutoff, lowPassResonance, rate);

            designedAge = a;
        }

        // Without the peak an empty Biquad fills the slot, since filterBlock reads the slot only
        // when the peak runs.
        const auto peak = withPeak ? designPeak (belowNyquist (agePeakFrequencyRange.convertFrom0to1 (wandered[i]), rate), peakGain, peakQ, rate)
                                   : Biquad {};
        designs[(size_t) (i / updateInterval)] = { peak, bassCut.g, bassCut.r2, bassCut.h, trebleCut.g, trebleCut.r2, trebleCut.h };
    }

    ageHighPass = bassCut;
    ageLowPass = trebleCut;
    mappedAge = designedAge;
    mappedPeakGain = peakGain;
}

// Works only on local copies, which is why the method is const. The shelf starts from the left
// channel's current state, while the corners are redesigned for Age 0 and cleared, so the live
// filters are not disturbed.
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
        // The mono sample is fed to both sides of the pair, and the left result is kept.
        samples[i] = trebleCut.lowPass (bassCut.highPass (Pair { y, y }))[0];
    }
}
