#include "processor/KVProcessor.h"
#include "support/AllocationGuard.h"
#include "support/EveryControl.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <limits>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace
{
    struct ChangeCounter : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String& id, float) override { ids.add (id); }
        juce::StringArray ids;
    };

    // A preset-like stream: a "parameters" tree with the given children.
    juce::MemoryBlock presetStream (int numChildren, float value = 0.3f)
    {
        juce::ValueTree tree ("parameters");

        for (int i = 0; i < numChildren && i < 17; ++i)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", KVParameterId::all[i], nullptr);
            child.setProperty ("value", juce::String (KVParameterId::all[i]) == KVParameterId::NOISE_TYPE ? 0.0f : value, nullptr);
            tree.appendChild (child, nullptr);
        }

        for (int i = 17; i < numChildren; ++i)
            tree.appendChild (juce::ValueTree ("EXTRA"), nullptr);

        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    void applyStream (KVProcessor& p, const juce::MemoryBlock& data)
    {
        juce::MemoryInputStream in (data, false);
        p.readStateInformation (&in);
    }

    float valueOf (KVProcessor& p, const char* id)
    {
        return p.parameterState.getParameter (id)->getValue();
    }

    // What the output holds above 4 kHz, two octaves over a 1 kHz test sine,
    // from sample `from` to `to`, in dB relative to the sine's amplitude: a
    // click or a zipper, where a sine alone gives next to nothing.
    float clickLevelDb (const juce::AudioBuffer<float>& output, int channel, double rate, int from, int to, float amplitude)
    {
        using Filter = juce::dsp::IIR::Filter<double>;
        std::vector<Filter> highPass;

        for (auto& coefficients : juce::dsp::FilterDesign<double>::designIIRHighpassHighOrderButterworthMethod (4000.0, rate, 8))
            highPass.emplace_back (coefficients);

        auto largest = 0.0;

        for (int i = 0; i < to; ++i)
        {
            auto y = (double) output.getSample (channel, i);

            for (auto& section : highPass)
                y = section.processSample (y);

            if (i >= from)
                largest = juce::jmax (largest, std::abs (y));
        }

        return juce::Decibels::gainToDecibels ((float) largest / amplitude, -200.0f);
    }

    struct PreparedProcessor
    {
        explicit PreparedProcessor (double rate = 44100.0, int block = 512)
        {
            processor.setPlayHead (&playHead);
            processor.prepareToPlay (rate, block);
        }

        kvtest::FakePlayHead playHead { kvtest::FakePlayHead::Mode::playing };
        KVProcessor processor;
    };
}

TEST (KVProcessor, ReportsItsIdentity)
{
    KVProcessor p;
    EXPECT_EQ (p.getName(), "Kalvorine");
    EXPECT_EQ (p.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "DEFAULT");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (KVProcessor, AcceptsOnlyTwoChannelsInAndOut)
{
    KVProcessor p;
    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout layout;

    layout.inputBuses = { Set::stereo() };
    layout.outputBuses = { Set::stereo() };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout));

    layout.inputBuses = { Set::mono() };
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));

    layout.inputBuses = {};
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));

    layout.inputBuses = { Set::stereo() };
    layout.outputBuses = { Set::create5point1() };
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));
}

TEST (KVProcessor, ParameterLayoutAndDefaults)
{
    KVProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 18);

    const std::map<juce::String, float> defaults { { "Azimuth Y", 0.5f }, { "Bias", 0.5f }, { "Input level", 0.5f }, { "Output level", 0.5f }, { "Stereo", 1.0f }, { "Power", 1.0f } };

    for (int i = 0; i < params.size(); ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), juce::String (KVParameterId::all[i]));
        EXPECT_EQ (param->getName (100), param->getParameterID());
        EXPECT_TRUE (param->isAutomatable());

        const auto it = defaults.find (param->getParameterID());
        EXPECT_FLOAT_EQ (param->getDefaultValue(), it != defaults.end() ? it->second : 0.0f) << param->getParameterID();

        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (param))
        {
            EXPECT_EQ (f->range.start, 0.0f);
            EXPECT_EQ (f->range.end, 1.0f);
            EXPECT_FLOAT_EQ (f->range.interval, 0.01f);
            EXPECT_EQ (f->range.skew, 1.0f);
        }
    }

    auto* noiseType = dynamic_cast<juce::AudioParameterChoice*> (params[7]);
    ASSERT_NE (noiseType, nullptr);
    EXPECT_EQ (noiseType->choices, juce::StringArray ({ "Type I", "Type II", "Type III" }));
}

TEST (KVProcessor, IdentifierHashes)
{
    EXPECT_EQ (KVParameterHash::AGE, 673569);
    EXPECT_EQ (KVParameterHash::AZIMUTH_Y - KVParameterHash::AZIMUTH_X, 1);

    std::set<juce::int64> hashes;

    for (auto* id : KVParameterId::all)
        hashes.insert (juce::String (id).hashCode64());

    EXPECT_EQ (hashes.size(), 18u);
}

TEST (KVProcessor, LevelToGain)
{
    const std::pair<float, float> table[] = { { 0.0f, 0.01f }, { 0.25f, 0.2556f }, { 0.5f, 1.0f }, { 0.75f, 2.2474f }, { 1.0f, 4.0f }, { -1.0f, 0.01f }, { 2.0f, 4.0f } };

    for (auto [level, gain] : table)
        EXPECT_NEAR (levelToGain (level), gain, 1.0e-4f) << level;

    EXPECT_NEAR (levelToGain (0.5f), 1.0f, 1.0e-6f);
}

TEST (KVProcessor, PresetStreamNeedsExactlySeventeenChildren)
{
    KVProcessor p;

    for (int children : { 16, 18 })
    {
        applyStream (p, presetStream (children));
        EXPECT_FLOAT_EQ (valueOf (p, KVParameterId::DEPTH), 0.0f) << children;
    }

    applyStream (p, {});
    EXPECT_FLOAT_EQ (valueOf (p, KVParameterId::DEPTH), 0.0f);

    applyStream (p, presetStream (17));
    EXPECT_NEAR (valueOf (p, KVParameterId::DEPTH), 0.3f, 1.0e-6f);
    EXPECT_NEAR (valueOf (p, KVParameterId::AZIMUTH_X), 0.3f, 1.0e-6f);
}

TEST (KVProcessor, PresetTurnsPowerBackOnAndNotifiesOnlyChanges)
{
    KVProcessor p;
    ChangeCounter counter;

    for (auto* id : KVParameterId::all)
        p.parameterState.addParameterListener (id, &counter);

    kvtest::setParameter (p, KVParameterId::POWER, 0.0f);
    counter.ids.clear();

    applyStream (p, presetStream (17));
    EXPECT_FLOAT_EQ (valueOf (p, KVParameterId::POWER), 1.0f);
    EXPECT_TRUE (counter.ids.contains (KVParameterId::POWER));
    EXPECT_TRUE (counter.ids.contains (KVParameterId::DEPTH));
    EXPECT_FALSE (counter.ids.contains (KVParameterId::NOISE_TYPE)); // stays at index 0

    counter.ids.clear();
    applyStream (p, presetStream (17));
    EXPECT_TRUE (counter.ids.isEmpty()) << counter.ids.joinIntoString (", ").toStdString();

    for (auto* id : KVParameterId::all)
        p.parameterState.removeParameterListener (id, &counter);
}

TEST (KVProcessor, HostStateRoundTrip)
{
    juce::MemoryBlock saved;

    {
        KVProcessor p;
        kvtest::setParameter (p, KVParameterId::AGE, 0.42f);
        kvtest::setParameter (p, KVParameterId::POWER, 0.0f);
        kvtest::setParameter (p, KVParameterId::NOISE_TYPE, 1.0f);
        p.currentPreset.set ("FX", "FX VIBRATO");
        p.getStateInformation (saved);
    }

    ASSERT_GT (saved.getSize(), 0u);

    KVProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (valueOf (restored, KVParameterId::AGE), 0.42f, 1.0e-6f);
    EXPECT_FLOAT_EQ (valueOf (restored, KVParameterId::POWER), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (restored, KVParameterId::NOISE_TYPE), 1.0f);
    EXPECT_EQ (restored.currentPreset.get().currentPresetCategory, "FX");
    EXPECT_EQ (restored.currentPreset.get().currentPresetName, "FX VIBRATO");

    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, saved);
}

TEST (KVProcessor, EmptyOrForeignHostStateChangesNothing)
{
    KVProcessor p;
    kvtest::setParameter (p, KVParameterId::AGE, 0.7f);

    p.setStateInformation (nullptr, 0);
    const char junk[] = "not a state block at all";
    p.setStateInformation (junk, (int) sizeof (junk));

    juce::MemoryBlock foreign;
    juce::XmlElement other ("SOMETHING_ELSE");
    juce::AudioProcessor::copyXmlToBinary (other, foreign);
    p.setStateInformation (foreign.getData(), (int) foreign.getSize());

    EXPECT_NEAR (valueOf (p, KVParameterId::AGE), 0.7f, 1.0e-6f);
    EXPECT_EQ (p.currentPreset.get().currentPresetName, "DEFAULT");
}

// A host that compensates the reported latency must get the processed signal
// back in line with its dry copy, or the two comb when mixed in parallel.
TEST (KVProcessor, LatencyLinesTheOutputUpWithTheInput)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        KVProcessor p;
        p.prepareToPlay (rate, 512);
        const auto latency = p.getLatencySamples();

        // Quiet enough to leave the level-dependent low-pass at rest (-40 dBFS
        // RMS); measured once the azimuth lag has glided to its resting value
        // after the first preparation.
        const auto settled = (int) (0.5 * rate) + latency;
        const auto input = kvtest::whiteNoise (settled + 65536, 0.017f, 5);
        auto output = input;
        kvtest::processInBlocks (p, output, { 512 });

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (kvtest::correlationLag (input, output, channel, settled, latency), latency, 0.5)
                << rate << " Hz, channel " << channel;
    }
}

TEST (KVProcessor, PowerOffGivesInputDelayedByLatency)
{
    for (auto [stereo, rate] : { std::pair { true, 44100.0 }, { false, 44100.0 }, { true, 48000.0 }, { false, 96000.0 }, { true, 192000.0 } })
    {
        // Prepared with "Power" already off: dry from the first sample on.
        KVProcessor p;
        kvtest::setParameter (p, KVParameterId::POWER, 0.0f);
        kvtest::setParameter (p, KVParameterId::STEREO, stereo ? 1.0f : 0.0f);
        kvtest::setParameter (p, KVParameterId::DIRT, 1.0f);
        p.prepareToPlay (rate, 512);

        auto input = kvtest::whiteNoise (8192, 0.5f, 7);
        input.applyGain (1, 0, input.getNumSamples(), -0.5f);
        auto output = input;
        kvtest::processInBlocks (p, output, { 512, 100, 37 });

        const auto latency = p.getLatencySamples();

        for (int c = 0; c < 2; ++c)
            for (int i = latency; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency)) << rate << " Hz, stereo " << stereo << " ch " << c << " at " << i;
    }
}

// A host's bypass gives what "Power" off gives, the input delayed by the
// latency, and switches with the same crossfade; the stages run on behind it,
// so the processed signal comes back as if it had never left.
TEST (KVProcessor, HostBypassFadesToTheDelayedInputAndBack)
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    constexpr int part = 86 * block; // about a second each: processed, bypassed, processed
    const auto fade = (int) (0.05 * rate);

    PreparedProcessor bypassing (rate, block), reference (rate, block);
    const auto latency = bypassing.processor.getLatencySamples();
    const auto input = kvtest::sine (rate, 1000.0, 0.5f, 3 * part);
    auto output = input, processed = input;

    juce::MidiBuffer midi;
    int start = 0;

    kvtest::processInBlocks (output, { block }, [&] (juce::AudioBuffer<float>& b) {
        if (start >= part && start < 2 * part)
            bypassing.processor.processBlockBypassed (b, midi);
        else
            bypassing.processor.processBlock (b, midi);

        start += b.getNumSamples();
    });

    kvtest::processInBlocks (reference.processor, processed, { block });

    for (int c = 0; c < 2; ++c)
    {
        // Once the azimuth lag has settled, no step beyond the sine's own
        // (give or take the rounding of the fading gains).
        auto sineStep = 0.0f;

        for (int i = 1; i < input.getNumSamples(); ++i)
            sineStep = juce::jmax (sineStep, std::abs (input.getSample (c, i) - input.getSample (c, i - 1)));

        sineStep *= 1.001f;

        for (int i = part / 2; i < 3 * part; ++i)
            ASSERT_LE (std::abs (output.getSample (c, i) - output.getSample (c, i - 1)), sineStep) << "ch " << c << " at " << i;

        for (int i = part + fade; i < 2 * part; ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency)) << "ch " << c << " at " << i;

        // The "Age" filters wander at random even at rest, by far less than this.
        for (int i = 2 * part + fade; i < 3 * part; ++i)
            ASSERT_NEAR (output.getSample (c, i), processed.getSample (c, i), 1.0e-3f) << "ch " << c << " at " << i;
    }

    // Prepared again while bypassed (a new rate, say): dry from the start.
    juce::AudioBuffer<float> last (2, block);
    last.clear();
    bypassing.processor.processBlockBypassed (last, midi);
    bypassing.processor.prepareToPlay (48000.0, block);
    const auto newLatency = bypassing.processor.getLatencySamples();
    output = input;
    kvtest::processInBlocks (output, { block }, [&] (juce::AudioBuffer<float>& b) { bypassing.processor.processBlockBypassed (b, midi); });

    for (int i = newLatency; i < output.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i - newLatency)) << i;
}

// One switch at a block edge, heard on a 1 kHz sine once the path has
// settled: the mono fold ramps over 10 ms, and the compressor's mix follows
// "Age" sample by sample instead of stepping at the next block edge.
TEST (KVProcessor, SwitchingStereoOrSteppingAgeDoesNotClick)
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    constexpr int switchAt = 100 * block;
    constexpr float amplitude = 0.1f;

    struct Case
    {
        const char* id;
        float from, to;
        bool quadrature;
        int listenFrom;
    };
    const Case cases[] = { { KVParameterId::STEREO, 1.0f, 0.0f, true, switchAt },
                           { KVParameterId::STEREO, 0.0f, 1.0f, true, switchAt },
                           // "Age" ramps its filters over its first 100 samples
                           // on a grid of 16; the mix stepped at the block edge after.
                           { KVParameterId::AGE, 0.0f, 1.0f, false, switchAt + block - 16 } };

    for (const auto& c : cases)
    {
        KVProcessor p;
        kvtest::setParameter (p, c.id, c.from);
        p.prepareToPlay (rate, block);

        // Left and right a quarter turn apart, so that folding them moves both.
        auto buffer = kvtest::sine (rate, 1000.0, amplitude, switchAt + 8 * block);

        if (c.quadrature)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (1, i, amplitude * (float) std::cos (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));

        juce::AudioBuffer<float> before (buffer.getArrayOfWritePointers(), 2, 0, switchAt);
        juce::AudioBuffer<float> after (buffer.getArrayOfWritePointers(), 2, switchAt, buffer.getNumSamples() - switchAt);
        kvtest::processInBlocks (p, before, { block });
        kvtest::setParameter (p, c.id, c.to);
        kvtest::processInBlocks (p, after, { block });

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT (clickLevelDb (buffer, channel, rate, c.listenFrom, buffer.getNumSamples(), amplitude), -60.0f)
                << c.id << " " << c.from << " to " << c.to << ", channel " << channel;
    }
}

TEST (KVProcessor, MonoFoldMakesBothChannelsEqual)
{
    PreparedProcessor pp;
    auto& p = pp.processor;
    kvtest::setParameter (p, KVParameterId::STEREO, 0.0f);

    auto buffer = kvtest::whiteNoise (4096, 0.3f, 3);
    kvtest::processInBlocks (p, buffer, { 512 });

    // Once the switch's 10 ms ramp is over.
    for (int i = 441; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;
}

// The clock runs on the host's play head; the clock's own tests cover the rest.
TEST (KVProcessor, ClockRunsOnlyWhileTheHostPlays)
{
    for (auto mode : { kvtest::FakePlayHead::Mode::stopped, kvtest::FakePlayHead::Mode::noPosition,
                       kvtest::FakePlayHead::Mode::playing })
    {
        PreparedProcessor pp;
        pp.playHead.mode = mode;
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        kvtest::processInBlocks (pp.processor, buffer, { 512 });

        const auto& clock = pp.processor.animationClock;
        const auto moved = mode == kvtest::FakePlayHead::Mode::playing;
        EXPECT_EQ (clock.counterPhase.load() > 0.0f, moved);
        EXPECT_EQ (clock.tapePosition.load() > 0.0f, moved);
        EXPECT_EQ (clock.leftReelPhase.load() > 0.0f, moved);
    }

    KVProcessor noHead;
    noHead.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    kvtest::processInBlocks (noHead, buffer, { 512 });
    EXPECT_EQ (noHead.animationClock.counterPhase.load(), 0.0f);
}

TEST (KVProcessor, VuReadingsAreHeldUntilTaken)
{
    PreparedProcessor pp;
    auto& p = pp.processor;
    auto& vu = p.vuReadings;

    EXPECT_FALSE (vu.takeVuReading (0).has_value());
    EXPECT_EQ (vu.vuLeftDb.load(), -100.0f);

    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    kvtest::processInBlocks (p, silence, { 512 });
    const auto left = vu.takeVuReading (0);
    ASSERT_TRUE (left.has_value());
    EXPECT_FLOAT_EQ (*left, -97.0f);
    const auto right = vu.takeVuReading (1);
    ASSERT_TRUE (right.has_value());
    EXPECT_FLOAT_EQ (*right, -97.0f);
    EXPECT_EQ (vu.vuLeftDb.load(), -100.0f);
    EXPECT_FALSE (vu.vuLeftNew.load());

    // Loud then silent: the held value is the louder block's.
    auto loud = kvtest::sine (44100.0, 1000.0, 0.5f, 44100);
    kvtest::processInBlocks (p, loud, { 512 });
    kvtest::processInBlocks (p, silence, { 512 });
    const auto held = vu.takeVuReading (0);
    ASSERT_TRUE (held.has_value());
    EXPECT_GT (*held, -30.0f);

    p.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (vu.vuLeftNew.load());
    EXPECT_EQ (vu.vuRightDb.load(), -100.0f);
}

TEST (KVProcessor, AudioPathIsRealTimeSafeAndClean)
{
    // From telephone-rate material to 8x-oversampled sessions.
    const double sampleRates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };

    // Finite but at the float limit: one loud sample, then both extremes
    // two samples apart, as a broken source or a runaway feedback bus gives.
    constexpr auto floatMax = std::numeric_limits<float>::max();
    const float spike[] = { 1.0e38f, 0.0f, floatMax, floatMax, -floatMax, -floatMax };
    auto addSpike = [&spike] (juce::AudioBuffer<float>& b, int at) {
        for (int i = 0; i < (int) std::size (spike); ++i)
        {
            b.setSample (0, at + i, spike[i]);
            b.setSample (1, at + i, -spike[i]);
        }
    };

    for (double rate : sampleRates)
    {
        for (int block : kvtest::hostBlockSizes)
        {
            PreparedProcessor pp (rate, block);
            auto& p = pp.processor;

            for (auto* id : { KVParameterId::DIRT, KVParameterId::AGE, KVParameterId::DEPTH, KVParameterId::RATE,
                              KVParameterId::JITTER, KVParameterId::NOISE, KVParameterId::BAD_CABLE,
                              KVParameterId::DELAY_TIME, KVParameterId::DELAY_FEEDBACK, KVParameterId::AZIMUTH_X,
                              KVParameterId::FREQUENCY_RESPONSE })
                kvtest::setParameter (p, id, 1.0f);

            const auto length = juce::jmax (block * 3, (int) (rate * 0.1));
            auto noise = kvtest::whiteNoise (length, 1.0f, 11);
            auto withNaN = kvtest::whiteNoise (length, 0.5f, 12);

            for (int i = 0; i < length; i += 97)
                withNaN.setSample (i % 2, i, std::numeric_limits<float>::quiet_NaN());

            withNaN.setSample (0, length / 2, std::numeric_limits<float>::infinity());
            auto spiked = kvtest::whiteNoise (length, 0.5f, 13);
            addSpike (spiked, length / 3);
            juce::AudioBuffer<float> silence (2, length);
            silence.clear();

            std::size_t violations = 0;

            // The host's bypass runs the same path behind its crossfade.
            for (bool bypassed : { false, true })
            {
                for (auto* source : { &noise, &withNaN, &spiked, &silence })
                {
                    auto signal = *source;
                    kvtest::processInBlocks (p, signal, { block }, &violations, bypassed);
                    EXPECT_TRUE (kvtest::allFiniteAndNormal (signal)) << rate << " Hz, block " << block << ", bypassed " << bypassed;
                }
            }

            // At the default settings the tape model is heard directly: after
            // the spike the output comes back to what an untouched instance gives.
            PreparedProcessor hit (rate, block), untouched (rate, block);
            const auto recoveryLength = (int) rate;
            const auto tail = (int) (rate * 0.25);
            auto music = kvtest::whiteNoise (recoveryLength, 0.25f, 14);
            auto reference = music;
            addSpike (music, (int) (rate * 0.05));

            kvtest::processInBlocks (hit.processor, music, { block }, &violations);
            kvtest::processInBlocks (untouched.processor, reference, { block });

            EXPECT_TRUE (kvtest::allFiniteAndNormal (music)) << rate << " Hz, block " << block;

            for (int c = 0; c < 2; ++c)
            {
                const auto level = kvtest::rms (music, c, recoveryLength - tail);
                const auto expected = kvtest::rms (reference, c, recoveryLength - tail);
                EXPECT_GT (expected, 0.05f) << rate << " Hz, block " << block;
                EXPECT_NEAR (juce::Decibels::gainToDecibels (level), juce::Decibels::gainToDecibels (expected), 0.1f)
                    << rate << " Hz, block " << block << ", channel " << c;
            }

            EXPECT_EQ (violations, 0u) << rate << " Hz, block " << block;
        }
    }
}

// Hosts detect digital silence (to suspend the plug-in, or to show a track
// as silent): once the host plays silence and nothing sounds on its own (no
// hiss, no crackle, the echoes below -200 dBFS), every sample is an exact 0,
// not a filter state stalled at a tiny constant.
TEST (KVProcessor, SilentInputEndsInDigitalSilence)
{
    struct Case
    {
        const char* name;
        bool everyControl;
        double rate;
        int block;
    };

    // Every control sets the delay's echoes 0.056 s apart at 0.475 of each
    // other: below -200 dBFS within 2 s.
    const Case cases[] = { { "defaults", false, 48000.0, 512 }, { "every control", true, 44100.0, 64 } };

    for (const auto& c : cases)
    {
        kvtest::FakePlayHead playing;
        KVProcessor processor;
        processor.setPlayHead (&playing);

        if (c.everyControl)
        {
            for (const auto& [id, value] : kvtest::everyControl)
                kvtest::setParameter (processor, id, value);

            kvtest::setParameter (processor, KVParameterId::NOISE, 0.0f);
            kvtest::setParameter (processor, KVParameterId::BAD_CABLE, 0.0f);
        }

        processor.prepareToPlay (c.rate, c.block);

        const auto second = (int) c.rate;
        auto signal = kvtest::whiteNoise (second, 0.5f, 31);
        signal.setSize (2, 5 * second, true, true);
        kvtest::processInBlocks (processor, signal, { c.block });

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (kvtest::peak (signal, channel, 4 * second, second), 0.0f) << c.name << ", channel " << channel;
    }
}

TEST (KVProcessor, OversizedHostBlockIsServedInPieces)
{
    PreparedProcessor pp (48000.0, 64);
    auto buffer = kvtest::whiteNoise (1000, 0.5f, 5);
    juce::MidiBuffer midi;
    pp.processor.processBlock (buffer, midi);
    EXPECT_TRUE (kvtest::allFiniteAndNormal (buffer));
}

TEST (KVProcessor, SharesOnePresetManagerPerProcess)
{
    auto first = std::make_unique<KVProcessor>();
    auto second = std::make_unique<KVProcessor>();
    EXPECT_EQ (&*first->presetManager, &*second->presetManager);
}

#if JUCE_USE_SSE_INTRINSICS
// Denormals are flushed through every block whatever the host's thread runs
// with (nothing, either flag, both), and the host gets its own mode back.
TEST (KVProcessor, DenormalsAreOffInEveryBlockAndTheHostsModeComesBack)
{
    // Reads the mode at the moment the processor asks where the host is.
    struct ModeProbe : kvtest::FakePlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            modeInBlock = _mm_getcsr();
            return FakePlayHead::getPosition();
        }

        mutable unsigned int modeInBlock = 0;
    };

    constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040, both = flushToZero | denormalsAreZero;
    constexpr unsigned int exceptionFlags = 0x3f; // sticky, raised by any arithmetic
    const auto original = _mm_getcsr();

    for (auto hostFlags : { 0u, flushToZero, denormalsAreZero, both })
    {
        ModeProbe probe;
        KVProcessor processor;
        processor.setPlayHead (&probe);
        processor.prepareToPlay (48000.0, 64);
        juce::MidiBuffer midi;
        const auto hostMode = (original & ~both) | hostFlags;

        for (int block = 0; block < 3; ++block)
        {
            auto buffer = kvtest::whiteNoise (64, 0.5f, block);
            _mm_setcsr (hostMode);
            processor.processBlock (buffer, midi);
            const auto after = _mm_getcsr();
            _mm_setcsr (original);

            EXPECT_EQ (probe.modeInBlock & both, both) << "host flags " << hostFlags << ", block " << block;
            EXPECT_EQ (after & ~exceptionFlags, hostMode & ~exceptionFlags) << "host flags " << hostFlags;
        }

        processor.setPlayHead (nullptr);
    }
}
#else
TEST (KVProcessor, DenormalsAreOffInEveryBlockAndTheHostsModeComesBack)
{
    GTEST_SKIP() << "reads and sets SSE's flush-to-zero and denormals-are-zero flags, which this build does not use";
}
#endif
