/*
 * Gives each parameter a 64-bit hash of its identifier, so a change can be matched by comparing
 * integers rather than strings. The values are set during this file's dynamic initialisation, so
 * code run from another file's static initialisers may read them before they are set.
 */
#include "KVParameterId.h"

namespace
{
    // Converts the C string to juce::String and hashes it; equal identifiers always give equal
    // hashes.
    juce::int64 of (const juce::String& identifier) noexcept
    {
        return identifier.hashCode64();
    }
}

namespace KVParameterHash
{
    const juce::int64 STEREO = of (KVParameterId::STEREO);
    const juce::int64 AZIMUTH_X = of (KVParameterId::AZIMUTH_X);
    const juce::int64 AZIMUTH_Y = of (KVParameterId::AZIMUTH_Y);
    const juce::int64 DELAY_TIME = of (KVParameterId::DELAY_TIME);
    const juce::int64 DELAY_FEEDBACK = of (KVParameterId::DELAY_FEEDBACK);
    const juce::int64 NOISE = of (KVParameterId::NOISE);
    const juce::int64 BAD_CABLE = of (KVParameterId::BAD_CABLE);
    const juce::int64 NOISE_TYPE = of (KVParameterId::NOISE_TYPE);
    const juce::int64 AGE = of (KVParameterId::AGE);
    const juce::int64 BIAS = of (KVParameterId::BIAS);
    const juce::int64 DIRT = of (KVParameterId::DIRT);
    const juce::int64 FREQUENCY_RESPONSE = of (KVParameterId::FREQUENCY_RESPONSE);
    const juce::int64 DEPTH = of (KVParameterId::DEPTH);
    const juce::int64 RATE = of (KVParameterId::RATE);
    const juce::int64 JITTER = of (KVParameterId::JITTER);
    const juce::int64 INPUT_LEVEL = of (KVParameterId::INPUT_LEVEL);
    const juce::int64 OUTPUT_LEVEL = of (KVParameterId::OUTPUT_LEVEL);
    const juce::int64 POWER = of (KVParameterId::POWER);
}
