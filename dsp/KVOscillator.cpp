#include "KVOscillator.h"
#include "KVRandomSeed.h"

#include <algorithm>

namespace
{
    // At smoothing 0 a straight-line glide takes a hundredth of the hold time.
    constexpr float shortestLineGlideDivisor = 100.0f;

    void resetChannel (KVOscillator::Channel& channel)
    {
        channel.countdown = 0;
        channel.glide.setCurrentAndTargetValue (0.0f);
        channel.curveValue = channel.centre;
        channel.curveTarget = channel.centre;
    }

    float smoothstep (float t)
    {
        return 3.0f * t * t - 2.0f * t * t * t;
    }
}

KVOscillator::KVOscillator()
    : channels (2)
{
    KVRandomSeed::apply (random);

    for (auto& channel : channels)
        resetChannel (channel);
}

void KVOscillator::prepare (float newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels.resize ((size_t) juce::jmax (0, numChannels));

    for (auto& channel : channels)
        resetChannel (channel);
}

void KVOscillator::setMode (Mode newMode)
{
    mode = newMode;

    for (auto& channel : channels)
        channel.countdown = 0;
}

void KVOscillator::setSmoothing (float newSmoothing)
{
    smoothing = newSmoothing;
}

void KVOscillator::setFrequency (float newFrequencyHz)
{
    frequency = newFrequencyHz;
}

void KVOscillator::setCentreAndSpread (float newCentre, float newSpread)
{
    for (auto& channel : channels)
    {
        channel.centre = newCentre;
        channel.spread = newSpread;
    }
}

void KVOscillator::setChannel (int channel, float newCentre, float newSpread)
{
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()))
        return;

    auto& state = channels[(size_t) channel];
    state.centre = newCentre;
    state.spread = newSpread;
    state.countdown = 0;
}

int KVOscillator::nextIntBelow (int bound)
{
    // An empty range draws nothing rather than tripping juce::Random's assertion.
    return bound > 0 ? random.nextInt (bound) : 0;
}

void KVOscillator::startSegment (Channel& channel)
{
    // Draw order matters: countdown, target, glide length.
    const auto period = juce::roundToInt (sampleRate / frequency);
    const auto quarter = period / 4;
    channel.countdown = quarter + nextIntBelow (juce::jmax (period, quarter) - quarter);

    const auto target = channel.centre + channel.spread * (2.0f * random.nextFloat() - 1.0f);
    const auto hold = (float) channel.countdown;

    if (mode == Mode::straightLine)
    {
        const auto length = juce::roundToInt (hold / ((1.0f - smoothing) * (shortestLineGlideDivisor - 1.0f) + 1.0f));
        const auto steps = length / 2 + nextIntBelow (juce::jmax (length / 2, length + 1) - length / 2);
        channel.glide.reset (steps);
        channel.glide.setTargetValue (target);
    }
    else
    {
        const auto length = juce::roundToInt (hold * smoothing);
        const auto steps = length / 2 + nextIntBelow (juce::jmax (length / 2, length + 1) - length / 2);
        channel.curveLength = juce::jmax (1, steps);
        channel.curvePosition = 0;
        channel.curveStart = channel.curveValue;
        channel.curveTarget = target;
    }
}

void KVOscillator::processBlock (const juce::dsp::AudioBlock<float>& block)
{
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), (int) channels.size());
    const auto numSamples = (int) block.getNumSamples();

    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = channels[(size_t) c];
        auto* out = block.getChannelPointer ((size_t) c);
        int i = 0;

        while (i < numSamples)
        {
            // Work in runs: a countdown of k (above 1) leaves k - 1 samples
            // before the next segment starts.
            if (channel.countdown <= 1)
            {
                startSegment (channel);
                out[i++] = nextValue (channel);
                continue;
            }

            const auto run = juce::jmin (channel.countdown - 1, numSamples - i);
            channel.countdown -= run;

            if (mode == Mode::straightLine)
            {
                // A local copy keeps the glide in registers rather than
                // stored at every step (out could alias it); once arrived,
                // it gives its target throughout.
                auto glide = channel.glide;
                auto* values = out + i;
                int j = 0;

                for (; j < run && glide.isSmoothing(); ++j)
                    values[j] = glide.getNextValue();

                std::fill (values + j, values + run, glide.getTargetValue());
                channel.glide = glide;
            }
            else if (channel.curvePosition >= channel.curveLength)
            {
                // Arrived: held throughout, as curveRun would fill it.
                std::fill (out + i, out + i + run, channel.curveValue);
            }
            else
            {
                curveRun (channel, out + i, run);
            }

            i += run;
        }
    }
}

float KVOscillator::nextValue (Channel& channel)
{
    if (mode == Mode::straightLine)
        return channel.glide.getNextValue();

    curveRun (channel, &channel.curveValue, 1);
    return channel.curveValue;
}

void KVOscillator::curveRun (Channel& channel, float* out, int numSamples)
{
    // The gliding part has no feedback from sample to sample, so this loop
    // vectorises; each value is computed exactly as one at a time would be.
    const auto steps = juce::jmin (numSamples, channel.curveLength - channel.curvePosition);

    if (steps > 0)
    {
        const auto start = channel.curveStart;
        const auto distance = channel.curveTarget - channel.curveStart;
        const auto length = (float) channel.curveLength;
        const auto position = channel.curvePosition;

        // A glide to where it stands (zero spread) is start + 0 throughout.
        if (distance == 0.0f)
            std::fill (out, out + steps, start + 0.0f);
        else
            for (int j = 0; j < steps; ++j)
                out[j] = start + distance * smoothstep ((float) (position + j) / length);

        channel.curvePosition += steps;
        channel.curveValue = channel.curvePosition == channel.curveLength ? channel.curveTarget : out[steps - 1];
        out[steps - 1] = channel.curveValue;
    }

    // A local: out may be the value itself.
    const auto held = channel.curveValue;
    std::fill (out + juce::jmax (0, steps), out + numSamples, held);
}
