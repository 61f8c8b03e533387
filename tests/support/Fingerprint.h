#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

class KVPresetManager;

// Renders through the whole processor (or one stage of it) with the random
// modulation seeded alike, and a hash of each: the fingerprint tool prints
// them for any setting, and the chain's test compares a small pinned set with
// the hashes committed in tests/fingerprint/.
namespace kvtest::fingerprint
{
    struct Setting
    {
        juce::String name;
        juce::String category, preset;                      // a preset, applied first
        std::vector<std::pair<juce::String, float>> values; // then these, by parameter name
        bool whilePlaying = false;                          // the values come after preparing, so that they ramp
    };

    // The demo's characteristic settings, and every factory preset.
    std::vector<Setting> demoSettings();
    std::vector<Setting> presetSettings (KVPresetManager& manager);

    // The input run through the processor at the rate in blocks of the given
    // size, or through one stage or tape-model section alone (azimuth,
    // voltage, saturation, lowpass, age, bias, limiter, glitch, noises).
    juce::AudioBuffer<float> render (const Setting& setting, const juce::AudioBuffer<float>& input,
                                     double sampleRate, int blockSize, const juce::String& stage = {});

    // 64-bit FNV-1a over the samples' bytes, channel after channel, in hex.
    juce::String hashOf (const juce::AudioBuffer<float>& buffer);

    // The pinned set: the defaults, every control (set before playing and
    // while playing), "Power" switched off while playing and three presets,
    // at two rates and two block sizes, over the start of the demo loop with
    // a few faults a host might send. One "hash  name" line per render.
    juce::StringArray renderPinned();

    // What decides the renders' last bits besides the code: compiler, C
    // library and processor architecture, one "key: value" line each.
    juce::StringArray toolchain();
}
