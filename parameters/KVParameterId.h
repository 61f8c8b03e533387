#pragma once

#include <juce_core/juce_core.h>

// Each identifier is also the parameter's display name; hosts key their
// automation on them, so they must never change.
namespace KVParameterId
{
    inline constexpr const char* STEREO = "Stereo";
    inline constexpr const char* AZIMUTH_X = "Azimuth X";
    inline constexpr const char* AZIMUTH_Y = "Azimuth Y";
    inline constexpr const char* DELAY_TIME = "Delay time";
    inline constexpr const char* DELAY_FEEDBACK = "Delay feedback";
    inline constexpr const char* NOISE = "Noise";
    inline constexpr const char* BAD_CABLE = "Bad cable";
    inline constexpr const char* NOISE_TYPE = "Noise type";
    inline constexpr const char* AGE = "Age";
    inline constexpr const char* BIAS = "Bias";
    inline constexpr const char* DIRT = "Dirt";
    inline constexpr const char* FREQUENCY_RESPONSE = "Frequency response";
    inline constexpr const char* DEPTH = "Depth";
    inline constexpr const char* RATE = "Rate";
    inline constexpr const char* JITTER = "Jitter";
    inline constexpr const char* INPUT_LEVEL = "Input level";
    inline constexpr const char* OUTPUT_LEVEL = "Output level";
    inline constexpr const char* POWER = "Power";

    // Layout order: also the listener registration and hash comparison order.
    inline constexpr const char* all[] = { STEREO, AZIMUTH_X, AZIMUTH_Y, DELAY_TIME, DELAY_FEEDBACK,
                                           NOISE, BAD_CABLE, NOISE_TYPE, AGE, BIAS, DIRT,
                                           FREQUENCY_RESPONSE, DEPTH, RATE, JITTER, INPUT_LEVEL,
                                           OUTPUT_LEVEL, POWER };
}

// 64-bit hashes of the identifiers (juce::String::hashCode64), computed once at
// load time; parameterChanged dispatches on them.
namespace KVParameterHash
{
    extern const juce::int64 STEREO;
    extern const juce::int64 AZIMUTH_X;
    extern const juce::int64 AZIMUTH_Y;
    extern const juce::int64 DELAY_TIME;
    extern const juce::int64 DELAY_FEEDBACK;
    extern const juce::int64 NOISE;
    extern const juce::int64 BAD_CABLE;
    extern const juce::int64 NOISE_TYPE;
    extern const juce::int64 AGE;
    extern const juce::int64 BIAS;
    extern const juce::int64 DIRT;
    extern const juce::int64 FREQUENCY_RESPONSE;
    extern const juce::int64 DEPTH;
    extern const juce::int64 RATE;
    extern const juce::int64 JITTER;
    extern const juce::int64 INPUT_LEVEL;
    extern const juce::int64 OUTPUT_LEVEL;
    extern const juce::int64 POWER;
}
