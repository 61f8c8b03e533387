#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kvtest
{
    // A play head that reports playing, stopped, or no position at all. The
    // tests, the benchmarks and the fingerprint tool share it, so that they
    // run the clock and the transport-gated noise alike.
    class FakePlayHead : public juce::AudioPlayHead
    {
    public:
        enum class Mode
        {
            playing,
            stopped,
            noPosition
        };

        explicit FakePlayHead (Mode m = Mode::playing) : mode (m) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            if (mode == Mode::noPosition)
                return {};

            PositionInfo info;
            info.setIsPlaying (mode == Mode::playing);
            return info;
        }

        Mode mode;
    };
}
