#include "KVResamplingSource.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace
{
    // Input samples read beyond a block's own, for the interpolation.
    constexpr int readAheadSamples = 3;

    // The read buffer holds a block's input plus at least this much.
    constexpr int bufferMarginSamples = 8;
    constexpr int preparedHeadroomSamples = 32;

    // Ratios this close to 1 neither band-limit nor smooth.
    constexpr double unityTolerance = 0.0001;

    constexpr double lowestCutoffPerRate = 0.001;
    constexpr double filterFlushLevel = 1.0e-8; // below which the filter's tail is cut to 0

    // One sample through the two-pole low-pass. The feedback of the last
    // output comes last, so that one sample waits on the previous one for a
    // multiply and a subtraction only; the flush of a decayed tail applies to
    // what is written out, off that path.
    template <typename State, typename Coefficients>
    inline double lowPass (double in, State& s, const Coefficients& k) noexcept
    {
        const auto out = k.b0 * in + k.b1 * s.x1 + k.b2 * s.x2 - k.a2 * s.y2 - k.a1 * s.y1;
        s.x2 = s.x1;
        s.x1 = in;
        s.y2 = s.y1;
        s.y1 = out;
        return (out < -filterFlushLevel || out > filterFlushLevel) ? out : 0.0;
    }

    // Between blocks: the decayed state itself is cut to 0, so that it does
    // not go on decaying into denormals.
    template <typename State>
    void cutTail (State& s) noexcept
    {
        if (std::abs (s.y1) < filterFlushLevel && std::abs (s.y2) < filterFlushLevel)
            s.y1 = s.y2 = 0.0;
    }

    // N channels side by side, so that their recursions overlap.
    template <size_t N, typename State, typename Coefficients>
    void runFilter (float* const* samples, int num, State* states, const Coefficients& k) noexcept
    {
        State s[N];
        std::copy (states, states + N, s);

        for (int i = 0; i < num; ++i)
            for (size_t c = 0; c < N; ++c)
                samples[c][i] = (float) lowPass (samples[c][i], s[c], k);

        std::copy (s, s + N, states);
    }

    // One output sample on: whole input samples passed are consumed.
    // Up-sampling (a ratio below 1) passes at most one: no loop then.
    template <bool belowOne, typename Read>
    inline void advance (Read& read, double ratio, int bufferSize) noexcept
    {
        read.offset += ratio;

        while (read.offset >= 1.0)
        {
            read.pos = read.nextPos;
            read.nextPos = read.nextPos + 1 < bufferSize ? read.nextPos + 1 : 0;
            ++read.consumed;
            read.offset -= 1.0;

            if constexpr (belowOne)
                break;
        }
    }

    // Reads N channels of the ring buffer at the positions that the ratio
    // walks, and with `smooth` puts each output sample through the low-pass
    // at once. Returns where the walk ends.
    template <size_t N, bool smooth, typename Read, typename State, typename Coefficients>
    Read interpolateChannels (const float* const* src, float* const* dest, int num, Read read, double ratio,
                              int bufferSize, State* states, const Coefficients& k) noexcept
    {
        State s[N > 0 ? N : 1];

        if (smooth)
            std::copy (states, states + N, s);

        for (int i = 0; i < num; ++i)
        {
            const auto alpha = (float) read.offset;

            for (size_t c = 0; c < N; ++c)
            {
                const auto here = src[c][read.pos];
                const auto out = here + alpha * (src[c][read.nextPos] - here);
                dest[c][i] = smooth ? (float) lowPass (out, s[c], k) : out;
            }

            advance<smooth> (read, ratio, bufferSize);
        }

        if (smooth)
            std::copy (s, s + N, states);

        return read;
    }

#if JUCE_USE_SSE_INTRINSICS
    // The low-pass of two channels in the two lanes of SSE2 registers: the
    // same arithmetic as lowPass, half the instructions.
    template <typename State, typename Coefficients>
    struct PairLowPass
    {
        PairLowPass (const State* s, const Coefficients& k) noexcept
            : b0 (_mm_set1_pd (k.b0)), b1 (_mm_set1_pd (k.b1)), b2 (_mm_set1_pd (k.b2)), a1 (_mm_set1_pd (k.a1)), a2 (_mm_set1_pd (k.a2)), x1 (_mm_set_pd (s[1].x1, s[0].x1)), x2 (_mm_set_pd (s[1].x2, s[0].x2)), y1 (_mm_set_pd (s[1].y1, s[0].y1)), y2 (_mm_set_pd (s[1].y2, s[0].y2))
        {
        }

        // Takes and returns the pair in the two low float lanes.
        __m128 process (__m128 pair) noexcept
        {
            const auto in = _mm_cvtps_pd (pair);
            const auto feedForward = _mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, in), _mm_mul_pd (b1, x1)), _mm_mul_pd (b2, x2));
            const auto out = _mm_sub_pd (_mm_sub_pd (feedForward, _mm_mul_pd (a2, y2)), _mm_mul_pd (a1, y1));

            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;

            const auto audible = _mm_or_pd (_mm_cmplt_pd (out, _mm_set1_pd (-filterFlushLevel)),
                                            _mm_cmpgt_pd (out, _mm_set1_pd (filterFlushLevel)));
            return _mm_cvtpd_ps (_mm_and_pd (out, audible));
        }

        void store (State* s) const noexcept
        {
            _mm_storel_pd (&s[0].x1, x1);
            _mm_storeh_pd (&s[1].x1, x1);
            _mm_storel_pd (&s[0].x2, x2);
            _mm_storeh_pd (&s[1].x2, x2);
            _mm_storel_pd (&s[0].y1, y1);
            _mm_storeh_pd (&s[1].y1, y1);
            _mm_storel_pd (&s[0].y2, y2);
            _mm_storeh_pd (&s[1].y2, y2);
        }

        const __m128d b0, b1, b2, a1, a2;
        __m128d x1, x2, y1, y2;
    };

    inline __m128 loadPair (const float* const* channels, int index) noexcept
    {
        return _mm_unpacklo_ps (_mm_load_ss (channels[0] + index), _mm_load_ss (channels[1] + index));
    }

    inline void storePair (float* const* channels, int index, __m128 pair) noexcept
    {
        _mm_store_ss (channels[0] + index, pair);
        _mm_store_ss (channels[1] + index, _mm_shuffle_ps (pair, pair, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    template <typename State, typename Coefficients>
    void runFilterPair (float* const* samples, int num, State* states, const Coefficients& k) noexcept
    {
        PairLowPass<State, Coefficients> filter (states, k);

        for (int i = 0; i < num; ++i)
            storePair (samples, i, filter.process (loadPair (samples, i)));

        filter.store (states);
    }

    template <bool smooth, typename Read, typename State, typename Coefficients>
    Read interpolatePair (const float* const* src, float* const* dest, int num, Read read, double ratio,
                          int bufferSize, State* states, const Coefficients& k) noexcept
    {
        PairLowPass<State, Coefficients> filter (states, k);

        for (int i = 0; i < num; ++i)
        {
            const auto alpha = _mm_set1_ps ((float) read.offset);
            const auto here = loadPair (src, read.pos);
            const auto out = _mm_add_ps (here, _mm_mul_ps (alpha, _mm_sub_ps (loadPair (src, read.nextPos), here)));
            storePair (dest, i, smooth ? filter.process (out) : out);

            advance<smooth> (read, ratio, bufferSize);
        }

        if (smooth)
            filter.store (states);

        return read;
    }
#endif
}

KVResamplingSource::KVResamplingSource (juce::AudioSource* inputSource, bool deleteInputWhenDeleted, int channels)
    : input (inputSource, deleteInputWhenDeleted),
      numChannels (juce::jmax (1, channels)),
      filterStates ((size_t) numChannels)
{
    jassert (input != nullptr);
    createLowPass (ratio);
}

void KVResamplingSource::setResamplingRatio (double samplesInPerOutputSample)
{
    ratio = juce::jmax (0.0, samplesInPerOutputSample);
    createLowPass (ratio);
}

void KVResamplingSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const auto scaledBlockSize = juce::roundToInt (samplesPerBlockExpected * ratio);
    input->prepareToPlay (scaledBlockSize, sampleRate * ratio);

    // Room for a full block's input plus the interpolation's look-ahead.
    buffer.setSize (numChannels, scaledBlockSize + preparedHeadroomSamples);
    flushBuffers();
}

void KVResamplingSource::flushBuffers()
{
    buffer.clear();
    bufferPos = 0;
    samplesInBuffer = 0;
    subSampleOffset = 0.0;

    for (auto& state : filterStates)
        state = {};
}

void KVResamplingSource::releaseResources()
{
    input->releaseResources();
    buffer.setSize (numChannels, 0);
}

void KVResamplingSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // The longest piece whose input fits the read buffer: at least the
    // prepared block size when the ratio was set before preparing.
    const auto room = (double) (buffer.getNumSamples() - readAheadSamples - bufferMarginSamples) - 0.5;
    const auto longest = room > 0.0 ? (int) juce::jmin ((double) info.numSamples, room / ratio) : 0;

    if (info.numSamples <= longest)
    {
        renderPiece (info);
        return;
    }

    if (longest <= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    for (int start = 0; start < info.numSamples; start += longest)
        renderPiece ({ info.buffer, info.startSample + start, juce::jmin (longest, info.numSamples - start) });
}

void KVResamplingSource::renderPiece (const juce::AudioSourceChannelInfo& info)
{
    const auto samplesNeeded = juce::roundToInt (info.numSamples * ratio) + readAheadSamples;
    const auto bufferSize = buffer.getNumSamples();
    jassert (samplesNeeded + bufferMarginSamples <= bufferSize);

    bufferPos %= bufferSize;
    auto endOfBufferPos = bufferPos + samplesInBuffer;
    const auto channelsToProcess = juce::jmin (numChannels, info.buffer->getNumChannels());

    while (samplesNeeded > samplesInBuffer)
    {
        endOfBufferPos %= bufferSize;
        const auto numToDo = juce::jmin (samplesNeeded - samplesInBuffer, bufferSize - endOfBufferPos);

        input->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, endOfBufferPos, numToDo));

        // Down-sampling: band-limit before decimating.
        if (ratio > 1.0 + unityTolerance)
            applyFilter (buffer, endOfBufferPos, numToDo, channelsToProcess);

        samplesInBuffer += numToDo;
        endOfBufferPos += numToDo;
    }

    // Up-sampling smooths the interpolation's images in the same pass.
    interpolate (info, channelsToProcess, ratio < 1.0 - unityTolerance);

    if (ratio < 1.0 - unityTolerance || ratio > 1.0 + unityTolerance)
    {
        for (int c = 0; c < channelsToProcess; ++c)
            cutTail (filterStates[(size_t) c]);
    }
    else if (info.numSamples > 0)
    {
        // The filter is idle near unity; keep its history current so that a
        // later ratio change starts without a step.
        for (int c = 0; c < channelsToProcess; ++c)
        {
            const auto* end = info.buffer->getReadPointer (c, info.startSample + info.numSamples - 1);
            auto& state = filterStates[(size_t) c];

            if (info.numSamples > 1)
            {
                state.y2 = state.x2 = *(end - 1);
            }
            else
            {
                state.y2 = state.y1;
                state.x2 = state.x1;
            }

            state.y1 = state.x1 = *end;
        }
    }
}

void KVResamplingSource::interpolate (const juce::AudioSourceChannelInfo& info, int channels, bool smooth)
{
    const auto bufferSize = buffer.getNumSamples();

    // At unity, on whole input samples, interpolating is copying.
    if (ratio == 1.0 && subSampleOffset == 0.0 && ! smooth)
    {
        for (int done = 0; done < info.numSamples;)
        {
            const auto num = juce::jmin (info.numSamples - done, bufferSize - bufferPos);

            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::copy (info.buffer->getWritePointer (c, info.startSample + done),
                                                   buffer.getReadPointer (c, bufferPos), num);

            done += num;
            samplesInBuffer -= num;
            bufferPos = (bufferPos + num) % bufferSize;
        }

        return;
    }

    // Every pair of channels walks the same positions from the same start.
    const ReadPosition start { bufferPos, (bufferPos + 1) % bufferSize, 0, subSampleOffset };

    const auto run = [&] (auto channelCount, int first) {
        constexpr size_t n = decltype (channelCount)::value;
        const float* src[n > 0 ? n : 1] = {};
        float* dest[n > 0 ? n : 1] = {};

        for (size_t j = 0; j < n; ++j)
        {
            src[j] = buffer.getReadPointer (first + (int) j);
            dest[j] = info.buffer->getWritePointer (first + (int) j, info.startSample);
        }

        auto* states = filterStates.data() + first;

#if JUCE_USE_SSE_INTRINSICS
        if constexpr (n == 2)
            return smooth ? interpolatePair<true> (src, dest, info.numSamples, start, ratio, bufferSize, states, coefficients)
                          : interpolatePair<false> (src, dest, info.numSamples, start, ratio, bufferSize, states, coefficients);
#endif

        return smooth ? interpolateChannels<n, true> (src, dest, info.numSamples, start, ratio, bufferSize, states, coefficients)
                      : interpolateChannels<n, false> (src, dest, info.numSamples, start, ratio, bufferSize, states, coefficients);
    };

    auto end = start;
    int c = 0;

    for (; c + 1 < channels; c += 2)
        end = run (std::integral_constant<size_t, 2>(), c);

    if (c < channels)
        end = run (std::integral_constant<size_t, 1>(), c);
    else if (channels == 0)
        end = run (std::integral_constant<size_t, 0>(), 0); // nothing to write, but the input is consumed in step

    bufferPos = end.pos;
    samplesInBuffer -= end.consumed;
    subSampleOffset = end.offset;
}

void KVResamplingSource::createLowPass (double frequencyRatio)
{
    // Second-order Butterworth at half the lower of the two rates.
    const auto proportionalRate = frequencyRatio > 1.0 ? 0.5 / frequencyRatio : 0.5 * frequencyRatio;
    const auto n = 1.0 / std::tan (juce::MathConstants<double>::pi * juce::jmax (lowestCutoffPerRate, proportionalRate));
    const auto nSquared = n * n;
    const auto c1 = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * n + nSquared);

    coefficients.b0 = c1;
    coefficients.b1 = c1 * 2.0;
    coefficients.b2 = c1;
    coefficients.a1 = c1 * 2.0 * (1.0 - nSquared);
    coefficients.a2 = c1 * (1.0 - juce::MathConstants<double>::sqrt2 * n + nSquared);
}

void KVResamplingSource::applyFilter (juce::AudioBuffer<float>& target, int startSample, int num, int channels) noexcept
{
    int c = 0;

    for (; c + 1 < channels; c += 2)
    {
        float* pair[] = { target.getWritePointer (c, startSample), target.getWritePointer (c + 1, startSample) };
#if JUCE_USE_SSE_INTRINSICS
        runFilterPair (pair, num, &filterStates[(size_t) c], coefficients);
#else
        runFilter<2> (pair, num, &filterStates[(size_t) c], coefficients);
#endif
    }

    if (c < channels)
    {
        float* single[] = { target.getWritePointer (c, startSample) };
        runFilter<1> (single, num, &filterStates[(size_t) c], coefficients);
    }
}
