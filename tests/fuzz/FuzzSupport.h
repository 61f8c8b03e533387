#pragma once

#include "processor/KVProcessor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// libFuzzer's entry points, which each fuzzer defines.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// What the fuzzers share: the processor they feed and the checks after each input.
namespace kvfuzz
{
    // Sets the framework up and creates the processor for the whole run, with
    // the user preset folder away from the real one. Neither is ever
    // destroyed: the process ends without tearing the framework down.
    KVProcessor& createProcessor();

    // Says why and aborts, which libFuzzer reports as a failure.
    [[noreturn]] void fail (const char* why);

    // Every parameter's normalised value; fails when one is not finite or
    // outside 0..1.
    std::vector<float> checkedParameterValues (KVProcessor& processor);
}
