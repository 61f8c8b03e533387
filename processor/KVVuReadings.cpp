#include "KVVuReadings.h"

namespace
{
    // The needle's ballistics: a slow RMS, rising more slowly than it falls.
    constexpr float attackMs = 1525.3f;
    constexpr float releaseMs = 981.8f;

    // A steady sine reads its peak level: its RMS level plus 3 dB, so a
    // full-scale sine reads about 0 dB.
    constexpr float sinePeakOverRmsDb = 3.0f;

    constexpr float takenDb = -100.0f;

    void raiseToAtLeast (std::atomic<float>& held, float value) noexcept
    {
        auto old = held.load();

        while (old < value && ! held.compare_exchange_weak (old, value))
        {
        }
    }
}

void KVVuReadings::prepare (double sampleRate, int maximumBlockSize)
{
    vuBuffer.setSize (2, maximumBlockSize);
    vuFilter.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, 2 });
    vuFilter.setAttackTime (attackMs);
    vuFilter.setReleaseTime (releaseMs);
    vuFilter.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::RMS);

    vuLeftNew.store (false);
    vuLeftDb.store (takenDb);
    vuRightNew.store (false);
    vuRightDb.store (takenDb);
}

void KVVuReadings::updateVuReadings (const juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    jassert (n <= vuBuffer.getNumSamples());

    const auto input = juce::dsp::AudioBlock<const float> (buffer).getSubsetChannelBlock (0, 2);
    auto output = juce::dsp::AudioBlock<float> (vuBuffer).getSubBlock (0, (size_t) n);
    vuFilter.process (juce::dsp::ProcessContextNonReplacing<float> (input, output));

    auto readingOf = [this, n] (int channel)
    {
        return juce::Decibels::gainToDecibels (vuBuffer.getMagnitude (channel, 0, n)) + sinePeakOverRmsDb;
    };

    const auto left = readingOf (0);
    const auto right = readingOf (1);

    raiseToAtLeast (vuLeftDb, left);
    vuLeftNew.store (true);
    raiseToAtLeast (vuRightDb, right);
    vuRightNew.store (true);
}

std::optional<float> KVVuReadings::takeVuReading (int channel)
{
    if (channel != 0 && channel != 1)
        return std::nullopt;

    auto& isNew = channel == 0 ? vuLeftNew : vuRightNew;
    auto& heldDb = channel == 0 ? vuLeftDb : vuRightDb;

    if (! isNew.load())
        return std::nullopt;

    const auto reading = heldDb.exchange (takenDb);
    isNew.store (false);
    return reading;
}
