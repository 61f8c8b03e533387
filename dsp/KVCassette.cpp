#include "KVCassette.h"
#include "NoDenormals.h"

#include <algorithm>

namespace
{
    // The compressor, mixed in by "Age": very fast attack, slow release, 4:1
    // above a 6 dB soft knee around the threshold.
    constexpr float compressorAttackSeconds = 0.00001f;
    constexpr double compressorReleaseSeconds = 0.1;
    constexpr float compressorRatio = 4.0f;
    constexpr float compressorThresholdDb = -7.94f;
    constexpr float compressorMakeupDb = 1.9f;
}

void KVCassette::takeTargets()
{
    ageSection.setAge (ageInput.load());
    biasTilt.setBias (biasInput.load());
    saturation.setDirt (dirtInput.load());
    levelLowPass.setFrequencyResponse (frequencyResponseInput.load());
}

int KVCassette::getLatencyInSamples() const
{
    return juce::roundToInt (restingPathDelay) + limiter.getLatencyInSamples();
}

double KVCassette::findRestingPathDelay() const
{
    // A broadband signal lines up where the path's impulse response peaks:
    // later than the oversampler's own figure (its delay at 0 Hz), and later
    // still at high rates, where the 22 kHz low-passes act inside the band.
    // The impulse goes through the linear steps as they rest at the default
    // settings; the "Age" peak, compressor and width do nothing at 0, and the
    // "Bias" tilt is flat at its centre.
    constexpr int length = 256;
    juce::AudioBuffer<float> response (1, length);
    response.clear();
    response.setSample (0, 0, 1.0f);

    saturation.processResting (response);
    levelLowPass.processResting (response);
    ageSection.processResting (response);

    const auto* h = response.getReadPointer (0);
    const auto peak = (int) std::distance (h, std::max_element (h, h + length));

    if (peak == 0 || peak == length - 1)
        return peak;

    // The parabola through the peak and its neighbours.
    const auto before = (double) h[peak - 1], at = (double) h[peak], after = (double) h[peak + 1];
    const auto offset = 0.5 * (before - after) / (before - 2.0 * at + after);
    return std::isfinite (offset) ? peak + offset : peak;
}

//==============================================================================
void KVCassette::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    maximumBlockSize = juce::jmax (1, maximumBlockSize);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maximumBlockSize, 2 };

    // Controls given so far are in force at once.
    takeTargets();

    saturation.prepare (spec);
    levelLowPass.prepare (spec);
    ageSection.prepare (spec);

    compressor.setAttack (compressorAttackSeconds);
    compressor.setRelease (compressorReleaseSeconds);
    compressor.setRatio (compressorRatio);
    compressor.setThreshold (compressorThresholdDb);
    compressor.setMakeup (compressorMakeupDb);
    compressor.prepare (spec);

    biasTilt.prepare (spec);
    limiter.prepare (spec);

    restingPathDelay = findRestingPathDelay();
    prepared = true;
}

void KVCassette::processBlock (juce::AudioBuffer<float>& buffer)
{
    processSections (buffer, Section::saturation, Section::limiter);
}

void KVCassette::processSections (juce::AudioBuffer<float>& buffer, Section first, Section last)
{
    NoDenormals noDenormals;
    takeTargets();

    jassert (buffer.getNumChannels() == 2);

    if (! prepared || buffer.getNumChannels() < 2 || buffer.getNumSamples() == 0)
        return;

    const auto runs = [first, last] (Section section) { return first <= section && section <= last; };

    if (runs (Section::saturation))
        saturation.process (buffer);

    if (runs (Section::levelLowPass))
        levelLowPass.process (buffer);

    if (runs (Section::age))
        compressor.process (buffer, ageSection.process (buffer));

    if (runs (Section::bias))
        biasTilt.process (buffer);

    if (runs (Section::limiter))
        limiter.process (buffer);
}
