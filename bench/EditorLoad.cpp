// What an open editor costs the message thread: the processor with its editor
// in a window for a while, optionally with an audio thread feeding it blocks
// in real time, and the CPU time each thread used in that time.
//
// usage: kalvorine-editor-load [--mode idle|stopped|playing] [--scale S]
//                              [--seconds N] [--warmup N]
//   idle     no audio at all (a host that calls nothing, or no audio device)
//   stopped  silent blocks with the transport stopped
//   playing  a playing transport and a tone whose level swings between -36
//            and -6 dBFS every 8 s, so the needles keep moving
//   --scale  the display scale (physical pixels per logical pixel)
// Needs a display (xvfb-run -a). Prints one line of CPU percentages of a core;
// bench/editor-cpu.sh runs it with the Standalone, at both scales, repeatedly.
#include "processor/KVProcessor.h"
#include "tests/support/FakePlayHead.h"
#include "tests/support/WindowManagerAtoms.h"

#include <atomic>
#include <ctime>
#include <iostream>
#include <sys/resource.h>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
        return seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }

    // Blocks at the pace of a real device, from a thread of their own.
    class AudioThread
    {
    public:
        AudioThread (KVProcessor& p, bool isPlaying)
            : processor (p),
              playHead (isPlaying ? kvtest::FakePlayHead::Mode::playing : kvtest::FakePlayHead::Mode::stopped),
              playing (isPlaying)
        {
            processor.setPlayHead (&playHead);
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread()
        {
            running = false;
            thread.join();
            processor.setPlayHead (nullptr);
        }

        double cpuSeconds() const { return cpu.load(); }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration<double> (blockSize / sampleRate);
            auto next = std::chrono::steady_clock::now();
            juce::int64 sample = 0;

            while (running)
            {
                buffer.clear();

                if (playing)
                {
                    for (int i = 0; i < blockSize; ++i, ++sample)
                    {
                        const auto t = (double) sample / sampleRate;
                        const auto swing = std::abs (std::fmod (t / 4.0, 2.0) - 1.0); // 0..1..0 over 8 s
                        const auto gain = juce::Decibels::decibelsToGain (-36.0 + 30.0 * swing);
                        const auto value = (float) (gain * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t));
                        buffer.setSample (0, i, value);
                        buffer.setSample (1, i, value);
                    }
                }

                processor.processBlock (buffer, midi);
                cpu = threadCpuSeconds();

                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }
        }

        KVProcessor& processor;
        kvtest::FakePlayHead playHead;
        bool playing;
        std::atomic<bool> running { true };
        std::atomic<double> cpu { 0.0 };
        std::thread thread;
    };

    class EditorWindow : public juce::DocumentWindow
    {
    public:
        explicit EditorWindow (juce::AudioProcessorEditor* editor)
            : juce::DocumentWindow ("Kalvorine", juce::Colours::black, 0)
        {
            setUsingNativeTitleBar (true);
            setContentNonOwned (editor, true);
            setVisible (true);
        }
    };

    struct Options
    {
        juce::String mode = "idle";
        float scale = 1.0f;
        double seconds = 30.0;
        double warmup = 5.0;
    };

    bool parse (int argc, char** argv, Options& options)
    {
        for (int i = 1; i + 1 < argc; i += 2)
        {
            const juce::String name (argv[i]), value (argv[i + 1]);

            if (name == "--mode")
                options.mode = value;
            else if (name == "--scale")
                options.scale = value.getFloatValue();
            else if (name == "--seconds")
                options.seconds = value.getDoubleValue();
            else if (name == "--warmup")
                options.warmup = value.getDoubleValue();
            else
                return false;
        }

        return (argc % 2) == 1 && (options.mode == "idle" || options.mode == "stopped" || options.mode == "playing")
               && options.scale > 0.0f && options.seconds > 0.0 && options.warmup >= 0.0;
    }

    struct CpuTimes
    {
        double messageThread = 0.0, audioThread = 0.0, process = 0.0;
    };
}

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::cerr << "usage: kalvorine-editor-load [--mode idle|stopped|playing] [--scale S] [--seconds N] [--warmup N]\n";
        return 2;
    }

    kvtest::createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;

    int result = 0;

    {
        // Scales every window, as a display's scale does.
        juce::Desktop::getInstance().setGlobalScaleFactor (options.scale);

        KVProcessor processor;
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto window = std::make_unique<EditorWindow> (editor.get());

        std::unique_ptr<AudioThread> audio;

        if (options.mode != "idle")
            audio = std::make_unique<AudioThread> (processor, options.mode == "playing");

        const auto now = [&audio] {
            return CpuTimes { threadCpuSeconds(), audio != nullptr ? audio->cpuSeconds() : 0.0, processCpuSeconds() };
        };

        // The first paints decode the pictures: the measurement starts later.
        // One dispatch loop runs throughout; the timers read the clocks on the
        // message thread.
        CpuTimes start, end;
        const auto warmupMs = juce::roundToInt (options.warmup * 1000.0);
        juce::Timer::callAfterDelay (warmupMs, [&] { start = now(); });
        juce::Timer::callAfterDelay (warmupMs + juce::roundToInt (options.seconds * 1000.0), [&] {
            end = now();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
        juce::MessageManager::getInstance()->runDispatchLoop();

        const auto percent = [&] (double cpuSeconds) { return juce::String (100.0 * cpuSeconds / options.seconds, 2); };

        std::cout << "mode " << options.mode << " scale " << options.scale << " seconds " << options.seconds
                  << " message-thread% " << percent (end.messageThread - start.messageThread)
                  << " audio-thread% " << percent (end.audioThread - start.audioThread)
                  << " process% " << percent (end.process - start.process) << std::endl;

        audio.reset();
        window.reset();
        processor.editorBeingDeleted (editor.get());
        editor.reset();

        if (processor.getActiveEditor() != nullptr)
            result = 1;
    }

    return result;
}
