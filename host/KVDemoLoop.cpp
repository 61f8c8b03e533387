/*
 * Synthesises a fixed stereo loop of kicks, noise hits, bass and detuned saw chords into a cleared
 * buffer, normalises it, and writes it as a WAV file. Every voice adds into the buffer with
 * addSample, so overlapping hits sum rather than replace each other. writeDemoSignal checks the
 * folder, builds the whole signal, writes it through a temporary output in one call, and closes
 * the writer before asking that output to move into place.
 */
#include "KVDemoLoop.h"

#include "KVTemporaryOutput.h"

#include <cmath>

namespace KVRender
{
    namespace
    {
        constexpr double demoSampleRate = 44100.0;
        constexpr int demoBitsPerSample = 24;

        // Demo signal: two bars of a loop at 120 bpm, repeated twice.
        float noteFrequency (int midiNote)
        {
            // Equal temperament from 440 Hz at note 69: note 57 gives 220 Hz and note 45 gives 110
            // Hz.
            return 440.0f * std::pow (2.0f, (float) (midiNote - 69) / 12.0f);
        }

        // A band-limited sawtooth from a few harmonics, so nothing aliases.
        float softSaw (double phase, float frequency, double sampleRate)
        {
            float sum = 0.0f;
            const auto nyquist = (float) (sampleRate * 0.5);

            // Stops at the twelfth harmonic or at 90 % of Nyquist; at 44.1 kHz a 2 kHz voice keeps
            // harmonics 1 to 9, since 10 × 2000 exceeds 19845 Hz.
            for (int k = 1; k <= 12 && (float) k * frequency < nyquist * 0.9f; ++k)
                sum += std::sin ((float) (juce::MathConstants<double>::twoPi * k * phase)) / (float) k;

            return sum * 0.5f;
        }

        void addKick (juce::AudioBuffer<float>& out, int start, double sampleRate)
        {
            // Clipped to what remains of the buffer, so a hit near the end is cut short instead of
            // written past it; 0.4 s is 17640 samples at 44.1 kHz.
            const auto length = juce::jmin (out.getNumSamples() - start, (int) (0.4 * sampleRate));
            double phase = 0.0;

            for (int i = 0; i < length; ++i)
            {
                const auto t = (double) i / sampleRate;
                // Pitch falls from 135 Hz towards 45 Hz with a 35 ms time constant; accumulating
                // frequency into phase keeps the sweep free of jumps.
                const auto frequency = 45.0 + 90.0 * std::exp (-t / 0.035);
                phase += frequency / sampleRate;
                const auto v = 0.9f * (float) (std::sin (juce::MathConstants<double>::twoPi * phase) * std::exp (-t / 0.12));

                for (int c = 0; c < 2; ++c)
                    out.addSample (c, start + i, v);
            }
        }

        void addNoiseHit (juce::AudioBuffer<float>& out, int start, double sampleRate, juce::Random& random,
                          float amplitude, double decaySeconds, float highPass, float toneHz, float pan)
        {
            // Six time constants long, where exp(-6) leaves about 0.25 % of the start; a 0.06 s
            // decay gives a 0.36 s hit.
            const auto length = juce::jmin (out.getNumSamples() - start, (int) (decaySeconds * 6.0 * sampleRate));
            float previous = 0.0f;

            for (int i = 0; i < length; ++i)
            {
                const auto t = (double) i / sampleRate;
                const auto white = random.nextFloat() * 2.0f - 1.0f;
                // Subtracting a fraction of the previous white sample thins the lows; 0.95 nearly
                // cancels them, 0.3 only tilts the noise.
                const auto bright = white - highPass * previous; // crude high-pass
                previous = white;
                const auto tone = toneHz > 0.0f ? 0.5f * std::sin ((float) (juce::MathConstants<double>::twoPi * toneHz * t)) : 0.0f;
                const auto v = amplitude * (float) std::exp (-t / decaySeconds) * (bright + tone);
                // A pan of -0.3 puts 1.3 times the hit on the left and 0.7 times on the right.
                out.addSample (0, start + i, v * (1.0f - pan));
                out.addSample (1, start + i, v * (1.0f + pan));
            }
        }

        void addNote (juce::AudioBuffer<float>& out, int start, int length, int midiNote, float amplitude,
                      double sampleRate, bool saw, float detuneCents)
        {
            length = juce::jmin (length, out.getNumSamples() - start);
            const auto f = noteFrequency (midiNote);
            // Left is tuned down and right up; 7 cents gives ratios of about 0.996 and 1.004, a
            // slow beating between the channels.
            const float detune[2] = { std::pow (2.0f, -detuneCents / 1200.0f), std::pow (2.0f, detuneCents / 1200.0f) };
            const auto attack = 0.01 * sampleRate;
            const auto release = 0.08 * sampleRate;

            for (int c = 0; c < 2; ++c)
            {
                const auto fc = f * detune[c];

                for (int i = 0; i < length; ++i)
                {
                    const auto phase = fc * (double) i / sampleRate;
                    // The smallest of a 10 ms linear attack, an 80 ms linear fade before the end
                    // and full level, then scaled by a decay from 1.0 towards 0.6 with a 0.5 s
                    // time constant.
                    auto env = juce::jmin (1.0, (double) i / attack, (double) (length - i) / release);
                    env *= 0.6 + 0.4 * std::exp (-(double) i / (0.5 * sampleRate));
                    // Saw voices use the band-limited sum; the others a sine plus its second
                    // harmonic at 0.3.
                    const auto v = saw ? softSaw (phase, fc, sampleRate)
                                       : std::sin ((float) (juce::MathConstants<double>::twoPi * phase))
                                             + 0.3f * std::sin ((float) (2.0 * juce::MathConstants<double>::twoPi * phase));
                    out.addSample (c, start + i, amplitude * (float) env * v);
                }
            }
        }
    }

    //==============================================================================
    juce::AudioBuffer<float> makeDemoSignal (double sampleRate)
    {
        constexpr double beatsPerMinute = 120.0;
        constexpr int bars = 4;
        // At 44.1 kHz a beat is 22050 samples and an eighth 11025.
        const auto beat = 60.0 / beatsPerMinute * sampleRate;
        const auto eighth = beat / 2.0;
        // Sixteen beats plus half a second of tail for the last notes: 352800 + 22050 = 374850
        // samples at 44.1 kHz.
        const auto total = (int) std::ceil (bars * 4 * beat + 0.5 * sampleRate);

        juce::AudioBuffer<float> out (2, total);
        out.clear();
        juce::Random random (0x4b56); // a fixed loop, the same every time

        // Am - F - C - G, one chord per bar, with the root in the bass.
        const int chords[bars][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 60, 64 }, { 55, 59, 62 } };
        const int roots[bars] = { 45, 41, 48, 43 };

        for (int bar = 0; bar < bars; ++bar)
        {
            const auto barStart = bar * 4 * beat;

            for (int b = 0; b < 4; ++b)
            {
                const auto at = (int) (barStart + b * beat);

                // Kicks on the first and third beats, a toned noise hit on the second and fourth.
                if (b == 0 || b == 2)
                    addKick (out, at, sampleRate);
                else
                    addNoiseHit (out, at, sampleRate, random, 0.45f, 0.06, 0.3f, 190.0f, 0.0f);
            }

            // Odd bars add a kick halfway between the third and fourth beats.
            if (bar % 2 == 1)
                addKick (out, (int) (barStart + 2.5 * beat), sampleRate);

            for (int e = 0; e < 8; ++e)
            {
                const auto at = (int) (barStart + e * eighth);
                // Hats on every eighth, louder and left on the beat, softer and right off it; each
                // bass note lasts 80 % of its eighth and the last one of the bar is an octave up.
                addNoiseHit (out, at, sampleRate, random, e % 2 == 0 ? 0.16f : 0.09f, 0.012, 0.95f, 0.0f, e % 2 == 0 ? -0.3f : 0.3f);
                addNote (out, at, (int) (eighth * 0.8), roots[bar] + (e == 7 ? 12 : 0), 0.32f, sampleRate, false, 0.0f);
            }

            for (auto note : chords[bar])
                addNote (out, (int) barStart, (int) (4 * beat * 0.95), note, 0.07f, sampleRate, true, 7.0f);
        }

        // Scaled so the loudest sample of either channel is 0.7; a silent buffer is left alone
        // rather than divided by zero.
        const auto peak = out.getMagnitude (0, total);

        if (peak > 0.0f)
            out.applyGain (0.7f / peak); // about -3 dBFS

        return out;
    }

    juce::Result writeDemoSignal (const juce::File& file)
    {
        // Checked before synthesising, so a missing folder fails without building the signal.
        if (! file.getParentDirectory().isDirectory())
            return juce::Result::fail ("output folder does not exist: " + file.getParentDirectory().getFullPathName());

        const auto signal = makeDemoSignal (demoSampleRate);
        TemporaryOutput output (file);
        {
            // The writer lives in this inner scope so it is destroyed, which in JUCE finishes the
            // file, before moveIntoPlace.
            std::unique_ptr<juce::AudioFormatWriter> writer;

            if (auto created = output.createWriter (demoSampleRate, demoBitsPerSample, writer); created.failed())
                return created;

            if (! writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()))
                return output.getWriteFailure();
        }

        return output.moveIntoPlace();
    }
}
