// Renders the demo loop (or full-scale noise) through the demo's settings and
// every preset at several rates and block sizes, with the random modulation
// seeded alike, and prints one hash per render. Run it before and after a
// change that must not alter the sound and compare the lines; with --out it
// also writes each render as raw 32-bit floats, for measuring how far two
// builds differ; with --compare it reads such a folder back and prints how
// far each render lies from it (largest difference of a sample, dBFS).
//
// With --stage the signal goes through one stage (or one tape-model section)
// alone instead of the whole processor: a change to that stage is measured on
// the same input as its reference, whatever the stages before it do.
//
// With --pinned it writes the pinned set's hashes and the toolchain that made
// them into FILE instead (make fingerprint-hashes), for the chain's test.
//
// usage: kalvorine-fingerprint [--input demo|noise] [--rates 44100,96000]
//                              [--blocks 64,512] [--out FOLDER] [--compare FOLDER]
//                              [--stage azimuth|voltage|saturation|lowpass|age|bias|limiter|glitch|noises]
//        kalvorine-fingerprint --pinned FILE

#include "host/KVDemoLoop.h"
#include "presets/KVPresetManager.h"
#include "processor/KVProcessor.h"
#include "tests/support/Fingerprint.h"

#include <iostream>
#include <limits>

namespace
{
    using namespace kvtest::fingerprint;

    juce::AudioBuffer<float> fullScaleNoise (double sampleRate)
    {
        juce::Random random (1234);
        juce::AudioBuffer<float> noise (2, (int) (4.0 * sampleRate));

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);

        return noise;
    }

    // The largest difference of a sample from a render written with --out;
    // infinity when there is none to compare with.
    float largestDifference (const juce::AudioBuffer<float>& output, const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes) || bytes.getSize() != sizeof (float) * 2 * (size_t) output.getNumSamples())
            return std::numeric_limits<float>::infinity();

        const auto* stored = static_cast<const float*> (bytes.getData());
        float largest = 0.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (output.getSample (c, i) - stored[c * output.getNumSamples() + i]));

        return largest;
    }

    juce::String decibels (float gain)
    {
        if (! std::isfinite (gain))
            return "no reference";

        return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain, -400.0f), 1) + " dBFS" : "identical";
    }

    std::vector<int> numbersIn (const juce::String& list)
    {
        std::vector<int> numbers;

        for (const auto& item : juce::StringArray::fromTokens (list, ",", {}))
            numbers.push_back (item.getIntValue());

        return numbers;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String input = "demo", rates = "44100,96000", blocks = "64,512", stage;
    juce::File out, reference, pinned;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--input")
            input = value;
        else if (option == "--rates")
            rates = value;
        else if (option == "--blocks")
            blocks = value;
        else if (option == "--out")
            out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--stage")
            stage = value;
        else if (option == "--compare")
            reference = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--pinned")
            pinned = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
        {
            std::cerr << "unknown option " << option << std::endl;
            return 2;
        }
    }

    if (pinned != juce::File())
    {
        juce::StringArray lines { "# The whole chain's pinned renders (kvtest::fingerprint::renderPinned), one hash",
                                  "# per render, written by `make fingerprint-hashes`. They hold for the toolchain",
                                  "# below only: ChainFingerprint skips on any other." };
        lines.addArray (toolchain());
        lines.addArray (renderPinned());

        if (! pinned.replaceWithText (lines.joinIntoString ("\n") + "\n"))
        {
            std::cerr << "cannot write " << pinned.getFullPathName() << std::endl;
            return 1;
        }

        std::cout << lines.joinIntoString ("\n") << std::endl;
        return 0;
    }

    if (out != juce::File())
        out.createDirectory();

    juce::SharedResourcePointer<KVPresetManager> manager;
    auto settings = demoSettings();

    for (auto& preset : presetSettings (*manager))
        settings.push_back (preset);

    float worstDeviation = 0.0f;

    for (const auto rate : numbersIn (rates))
    {
        const auto signal = input == "noise" ? fullScaleNoise (rate) : KVRender::makeDemoSignal (rate);

        for (const auto block : numbersIn (blocks))
        {
            for (const auto& setting : settings)
            {
                const auto output = render (setting, signal, rate, block, stage);
                const auto name = (stage.isEmpty() ? "" : stage + " ") + input + " " + juce::String (rate) + " " + juce::String (block) + " " + setting.name;
                const auto fileName = juce::File::createLegalFileName (name) + ".f32";
                std::cout << hashOf (output) << "  " << name;

                if (reference != juce::File())
                {
                    const auto deviation = largestDifference (output, reference.getChildFile (fileName));
                    worstDeviation = juce::jmax (worstDeviation, deviation);
                    std::cout << "  " << decibels (deviation);
                }

                std::cout << std::endl;

                if (out != juce::File())
                {
                    juce::FileOutputStream file (out.getChildFile (fileName));
                    file.setPosition (0);
                    file.truncate();

                    for (int c = 0; c < 2; ++c)
                        file.write (output.getReadPointer (c), sizeof (float) * (size_t) output.getNumSamples());
                }
            }
        }
    }

    if (reference != juce::File())
        std::cout << "largest difference from " << reference.getFullPathName() << ": " << decibels (worstDeviation) << std::endl;

    return 0;
}
