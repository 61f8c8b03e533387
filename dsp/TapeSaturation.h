#pragma once

#include "TapeFilters.h"
#include "TwoTimesOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// The tape's non-linearity, at twice the host rate: a band-limited copy of
// the signal is driven through a fixed curve and equalised, then mixed with
// the dry signal by "Dirt" (at 1, half dry and half saturated).
//
// The shaped copy is computed at "Dirt" 0 too, though weighted 0: its float
// filters' rounding noise depends on their whole past, so filters restarted
// when "Dirt" leaves 0 would stay apart from never-stopped ones by that noise
// (-86 to -104 dBFS) for up to a second.
class TapeSaturation
{
public:
    // The "Dirt" control, 0 to 1: in force at the next preparation, or
    // ramped to from the next sample once prepared.
    void setDirt (float value) { dirt.setTargetValue (value); }

    // Starts afresh: cleared oversampler and filters, "Dirt" at its target.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Two channels, in place.
    void process (juce::AudioBuffer<float>& buffer);

    // Runs a mono signal through what the section does at rest ("Dirt" 0):
    // the 2x round trip alone.
    void processResting (juce::AudioBuffer<float>& mono) const;

    // The memoryless, odd curve, on a float or on every lane of a TapeFilters::Quad.
    template <typename Value>
    static Value shaper (Value x) noexcept;

    const juce::SmoothedValue<float>& getDirt() const noexcept { return dirt; }

private:
    // The shaped path's seven sections (band-pass, curve, four low-pass
    // sections, two shelves) as a wavefront: two sections per Quad, each half
    // of it both channels of one section, and section k a sample behind
    // section k - 1, so that one instruction steps two sections. Each lane
    // keeps the scalar arithmetic. A run over a span starts and ends with the
    // sections that have no sample of it yet, or no more, standing still.
    class Wavefront
    {
    public:
        static constexpr int sections = 7;
        static constexpr int lag = sections - 1; // of the last section behind the first, even

        // Takes the sections' designs and states, in order.
        void load (const std::array<const TapeFilters::StereoSection*, sections>& chain) noexcept;

        // Runs the sections over an even count of oversampled samples, two
        // at a time (a host sample's): produce (t) is called before samples t
        // and t + 1 are read, consume (t, shaped, nextShaped) once their
        // shaped values are out, in order. Tiny states are flushed at the
        // end, as the framework's filters do after each block.
        template <typename Produce, typename Consume>
        void run (const TapeFilters::Pair* samples, int count, Produce&& produce, Consume&& consume) noexcept;

    private:
        static constexpr int quads = (sections + 1) / 2;
        static constexpr int lastLaneSection = 2 * quads - 1; // the padding after the last section
        using Lanes = int __attribute__ ((vector_size (16)));

        // What a run changes: the filter states and each Quad's last outputs.
        struct States
        {
            TapeFilters::Quad z1[quads] {}, z2[quads] {}, out[quads] {};
        };

        // Inlined into every loop: an out-of-line step would take its states
        // through memory.
        template <int lowest = 0, int highest = lastLaneSection, bool masked = false>
        forcedinline TapeFilters::Pair step (States& running, TapeFilters::Pair x, const Lanes* active = nullptr) const noexcept;

        TapeFilters::Pair maskedStep (States& running, TapeFilters::Pair x, int count, int t) const noexcept;

        template <int t, typename Produce>
        void fillPair (States& running, const TapeFilters::Pair* samples, Produce& produce) const noexcept;

        template <int d, typename Consume>
        void drainPair (States& running, int count, Consume& consume) const noexcept;

        TapeFilters::Quad b0[quads] {}, b1[quads] {}, b2[quads] {}, a1[quads] {}, a2[quads] {};
        States states;
    };

    void processPiece (float* const* channels, int numSamples);

    juce::SmoothedValue<float> dirt { 0.0f };
    TwoTimesOversampler oversampler;
    Wavefront shapedPath;

    int maximumBlockSize = 0;
    std::vector<TapeFilters::Pair> upsampled; // one block of oversampled samples
};
