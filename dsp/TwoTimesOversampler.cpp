/*
 * Builds, once per object, the coefficients of two half-band polyphase allpass filters from the
 * framework's design, one for the way up and one for the way down. Each step's Quad pairs a
 * direct-path coefficient (lanes 0-1, both channels) with its delayed-path partner (lanes 2-3), so
 * one vector step runs both paths. reset clears every state and snapToZero flushes tiny filter
 * states after a block.
 */
#include "TwoTimesOversampler.h"

#include <vector>

namespace
{
    using Design = juce::dsp::FilterDesign<float>;

    // The framework's first (and only) 2x stage at maximum quality.
    constexpr float transitionUp = 0.10f * 0.5f, stopbandUpDb = -90.0f;
    constexpr float transitionDown = 0.12f * 0.5f, stopbandDownDb = -75.0f;

    // The allpass coefficients in the framework's order: the direct path's, then the delayed path's after its pure delay.
    std::vector<float> coefficientsOf (const Design::IIRPolyphaseAllpassStructure& structure, int& directSteps)
    {
        std::vector<float> result;
        directSteps = structure.directPath.size();

        for (auto* c : structure.directPath)
            result.push_back (c->coefficients[0]);

        // Starting at 1 skips the delayed path's first entry, its pure delay, which has no
        // coefficient here.
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            result.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        return result;
    }
}

TwoTimesOversampler::TwoTimesOversampler()
{
    int direct = 0;
    const auto up = coefficientsOf (Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionUp, stopbandUpDb), direct);
    jassert (direct == pairedUpSteps + 1 && (int) up.size() == 2 * pairedUpSteps + 1);

    for (int n = 0; n < pairedUpSteps; ++n)
    {
        // With up.size() = 2p + 1 and direct = p + 1, delayed coefficient n sits at index p + 1 +
        // n.
        const auto d = up[(size_t) n], e = up[(size_t) (direct + n)];
        upCoefficients[n] = TapeFilters::Quad { d, d, e, e };
    }

    // The direct path's extra last step has no delayed partner, so it runs alone as a Pair.
    lastUpCoefficient = TapeFilters::Pair { up[(size_t) pairedUpSteps], up[(size_t) pairedUpSteps] };

    const auto down = coefficientsOf (Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionDown, stopbandDownDb), direct);
    jassert (direct == downSteps && (int) down.size() == 2 * downSteps);

    for (int n = 0; n < downSteps; ++n)
    {
        const auto d = down[(size_t) n], e = down[(size_t) (direct + n)];
        downCoefficients[n] = TapeFilters::Quad { d, d, e, e };
    }
}

void TwoTimesOversampler::reset() noexcept
{
    for (auto& s : upStates)
        s = TapeFilters::Quad {};

    for (auto& s : downStates)
        s = TapeFilters::Quad {};

    lastUpState = TapeFilters::Pair {};
    downDelay = TapeFilters::Pair {};
}

void TwoTimesOversampler::snapToZero() noexcept
{
    for (auto& s : upStates)
        s = TapeFilters::snappedToZero (s);

    for (auto& s : downStates)
        s = TapeFilters::snappedToZero (s);

    lastUpState = TapeFilters::snappedToZero (lastUpState);
}
