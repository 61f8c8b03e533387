/*
 * Measures what KVProcessor instances hold in memory by alternating two steps. runInstance builds,
 * prepares and drives one processor, then readResident takes a reading of the process's resident
 * and shared pages. main keeps every instance alive in a vector, so each reading includes all
 * earlier instances. It then separates the first instance's step from the median of the later
 * steps, splitting once-per-process cost from per-instance cost. All instances share one play
 * head, which is cleared from each of them before main returns.
 */
#include "processor/KVProcessor.h"
#include "tests/support/EveryControl.h"
#include "tests/support/FakePlayHead.h"

#include <juce_events/juce_events.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// The resident memory each further KVProcessor adds, and what only the first
// one in a process costs: instances are created one after another (editor
// closed), each prepared and run for a second of audio, and /proc/self/statm
// is read before the first and after each. Freed memory is handed back to the
// system before every reading, so that only what the instances keep counts.
//
//   kalvorine-instance-memory [--every-control] [--instances N] [--rate R] [--block B] [--json]
namespace
{
    constexpr double megabyte = 1.0e6;

    struct Resident
    {
        double total = 0.0;      // bytes
        double fileBacked = 0.0; // the binary's code and data pages, shared with other processes
        double anonymous() const { return total - fileBacked; }
    };

    Resident readResident()
    {
        // Returning free heap memory to the system first keeps memory freed during construction or
        // processing out of the reading.
        malloc_trim (0);

        long size = 0, resident = 0, shared = 0;

        if (auto* file = std::fopen ("/proc/self/statm", "r"))
        {
            // If fewer than three fields are read, both counts are zeroed and the reading is zero.
            // size is read only to reach the fields after it.
            if (std::fscanf (file, "%ld %ld %ld", &size, &resident, &shared) != 3)
                resident = shared = 0;

            std::fclose (file);
        }

        // statm counts pages, so multiplying by the page size gives bytes. For example, 5000 pages
        // of 4096 bytes is 20.48 MB in this file's MB of 10^6 bytes.
        const auto page = (double) sysconf (_SC_PAGESIZE);
        return { (double) resident * page, (double) shared * page };
    }

    // The vector is taken by value, so sorting leaves the caller's copy untouched. An even count
    // averages the two middle values, so {1, 3, 5, 7} gives 4, and an empty vector gives 0.
    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;

        std::sort (values.begin(), values.end());
        const auto middle = values.size() / 2;
        return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
    }

    struct Options
    {
        bool everyControl = false;
        bool json = false;
        int instances = 8;
        double rate = 48000.0;
        int block = 512;
    };

    Options parse (int argc, char** argv)
    {
        Options options;

        // Unknown arguments, and a flag that takes a value but comes last without one, are
        // ignored. Values are clamped, so --instances 1 becomes 2, which keeps at least one
        // further-instance step for the median.
        for (int i = 1; i < argc; ++i)
        {
            const juce::String argument (argv[i]);
            const auto hasValue = i + 1 < argc;

            if (argument == "--every-control")
                options.everyControl = true;
            else if (argument == "--json")
                options.json = true;
            else if (argument == "--instances" && hasValue)
                options.instances = juce::jlimit (2, 64, juce::String (argv[++i]).getIntValue());
            else if (argument == "--rate" && hasValue)
                options.rate = juce::jlimit (22050.0, 192000.0, juce::String (argv[++i]).getDoubleValue());
            else if (argument == "--block" && hasValue)
                options.block = juce::jlimit (16, 8192, juce::String (argv[++i]).getIntValue());
        }

        return options;
    }

    // The processor is returned still alive, so its memory stays in every later reading.
    std::unique_ptr<KVProcessor> runInstance (const Options& options, juce::AudioPlayHead& playHead)
    {
        auto processor = std::make_unique<KVProcessor>();
        processor->setPlayHead (&playHead);

        if (options.everyControl)
            for (auto& [name, value] : kvtest::everyControl)
                processor->parameterState.getParameter (name)->setValueNotifyingHost (value);

        processor->setRateAndBufferSizeDetails (options.rate, options.block);
        processor->prepareToPlay (options.rate, options.block);

        juce::AudioBuffer<float> buffer (2, options.block);
        juce::MidiBuffer midi;
        juce::Random random (7);

        // Blocks run until at least one second of samples is done. At 48000 Hz with 512-sample
        // blocks that is 94 blocks, or 48128 samples.
        for (int done = 0; done < (int) options.rate; done += options.block)
        {
            // The seeded generator keeps running across blocks, so each block gets fresh noise,
            // and every instance sees the same sequence.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < options.block; ++i)
                    buffer.setSample (c, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));

            processor->processBlock (buffer, midi);
        }

        return processor;
    }
}

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    kvtest::FakePlayHead playHead;

    std::vector<std::unique_ptr<KVProcessor>> instances;
    // The baseline is read before any instance exists, so readings[i] follows exactly i instances.
    std::vector<Resident> readings { readResident() };

    for (int i = 0; i < options.instances; ++i)
    {
        instances.push_back (runInstance (options, playHead));
        readings.push_back (readResident());
    }

    std::vector<double> furtherTotal, furtherAnonymous;

    // The loop starts at 2 because the step from reading 0 to 1 carries the one-time costs. Only
    // steps from the second instance onward feed the medians.
    for (size_t i = 2; i < readings.size(); ++i)
    {
        furtherTotal.push_back (readings[i].total - readings[i - 1].total);
        furtherAnonymous.push_back (readings[i].anonymous() - readings[i - 1].anonymous());
    }

    const auto perInstance = median (furtherTotal);
    const auto perInstanceAnonymous = median (furtherAnonymous);
    const auto firstTotal = readings[1].total - readings[0].total;
    const auto firstAnonymous = readings[1].anonymous() - readings[0].anonymous();
    // The first instance's extra over a typical one is split into anonymous and file-backed parts.
    // For example, if the first adds 30 MB (20 MB anonymous) and the median further step is 8 MB
    // (7 MB anonymous), the shared anonymous part is 13 MB. The shared file-backed part is then
    // (30 - 8) - 13 = 9 MB.
    const auto sharedAnonymous = firstAnonymous - perInstanceAnonymous;
    const auto sharedFileBacked = (firstTotal - perInstance) - sharedAnonymous;
    const auto settings = options.everyControl ? "every control" : "defaults";

    if (options.json)
    {
        std::printf ("{\"settings\": \"%s\", \"rate\": %g, \"block\": %d, \"instances\": %d, "
                     "\"perInstanceMB\": %.3f, \"perInstanceAnonymousMB\": %.3f, "
                     "\"sharedAnonymousMB\": %.3f, \"sharedFileBackedMB\": %.3f, \"residentMB\": [",
                     settings, options.rate, options.block, options.instances, perInstance / megabyte,
                     perInstanceAnonymous / megabyte, sharedAnonymous / megabyte, sharedFileBacked / megabyte);

        for (size_t i = 0; i < readings.size(); ++i)
            std::printf ("%s%.3f", i == 0 ? "" : ", ", readings[i].total / megabyte);

        std::printf ("]}\n");
    }
    else
    {
        std::printf ("KVProcessor instances at %g Hz / %d, %s, one second processed each, editor closed\n"
                     "(MB = 10^6 bytes; anonymous = resident less file-backed pages)\n\n"
                     "instances  resident MB  added MB  anonymous added MB\n",
                     options.rate, options.block, settings);

        for (size_t i = 0; i < readings.size(); ++i)
        {
            if (i == 0)
                std::printf ("%9zu  %11.2f         -                   -\n", i, readings[i].total / megabyte);
            else
                std::printf ("%9zu  %11.2f  %8.2f  %18.2f\n", i, readings[i].total / megabyte,
                             (readings[i].total - readings[i - 1].total) / megabyte,
                             (readings[i].anonymous() - readings[i - 1].anonymous()) / megabyte);
        }

        std::printf ("\nEach further instance (median of instances 2..%d): %.2f MB (anonymous %.2f MB)\n"
                     "Once per process (the first instance's extra): %.2f MB anonymous, %.2f MB file-backed code and data\n",
                     options.instances, perInstance / megabyte, perInstanceAnonymous / megabyte,
                     sharedAnonymous / megabyte, sharedFileBacked / megabyte);
    }

    // Each processor was given the local play head's address in runInstance, and this clears it
    // before the processors are destroyed.
    for (auto& instance : instances)
        instance->setPlayHead (nullptr);

    return 0;
}
