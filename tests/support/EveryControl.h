#pragma once

#include "processor/KVParameterId.h"

#include <utility>

namespace kvtest
{
    // Every control away from its neutral setting, the mono fold included
    // (normalised values): the heaviest case that the benchmarks time and
    // the fingerprint tool renders.
    inline constexpr std::pair<const char*, float> everyControl[] = {
        { KVParameterId::STEREO, 0.0f },
        { KVParameterId::AZIMUTH_X, 0.6f },
        { KVParameterId::AZIMUTH_Y, 0.7f },
        { KVParameterId::DELAY_TIME, 0.4f },
        { KVParameterId::DELAY_FEEDBACK, 0.5f },
        { KVParameterId::NOISE, 0.4f },
        { KVParameterId::BAD_CABLE, 0.5f },
        { KVParameterId::NOISE_TYPE, 0.5f },
        { KVParameterId::AGE, 0.7f },
        { KVParameterId::BIAS, 0.8f },
        { KVParameterId::DIRT, 0.8f },
        { KVParameterId::FREQUENCY_RESPONSE, 0.7f },
        { KVParameterId::DEPTH, 0.6f },
        { KVParameterId::RATE, 0.5f },
        { KVParameterId::JITTER, 0.6f },
        { KVParameterId::INPUT_LEVEL, 0.6f },
        { KVParameterId::OUTPUT_LEVEL, 0.45f },
        { KVParameterId::POWER, 1.0f },
    };
}
