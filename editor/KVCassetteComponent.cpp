/*
 * Draws the cassette as an ageing frame picked from the resources by the Age parameter, with two
 * reel pictures and a tape pack drawn over it at fixed fractions of the bounds. A 40 ms timer
 * reads the clock's tape position and reel phases. It repaints only the areas whose frame differs
 * from the one last shown. An Age change posts an async repaint of the whole component. Paint
 * draws only the values the timer cached and never reads the clock itself.
 */
#include "KVCassetteComponent.h"

#include "parameters/KVParameterId.h"
#include "resources/KVResources.h"

#include <KV_Resources_Cassette_Images.h>

namespace
{
    constexpr int refreshMs = 40;
    // Paint indexes the named resource list with frames 0 to 127, so that list needs at least this
    // many entries.
    constexpr int numAgeFrames = 128;

    juce::Rectangle<float> fractionOf (juce::Rectangle<float> bounds, float x, float y, float w, float h)
    {
        return { x * bounds.getWidth(), y * bounds.getHeight(), w * bounds.getWidth(), h * bounds.getHeight() };
    }

    juce::Rectangle<int> rounded (juce::Rectangle<float> r)
    {
        return { juce::roundToInt (r.getX()), juce::roundToInt (r.getY()),
                 juce::roundToInt (r.getWidth()), juce::roundToInt (r.getHeight()) };
    }

    bool same (float a, float b)
    {
        return a == b; // a NaN never matches, so it always counts as a change
    }
}

KVCassetteComponent::KVCassetteComponent (const KVAnimationClock& clockToShow,
                                          juce::AudioProcessorValueTreeState& parametersToFollow)
    : clock (clockToShow),
      parameters (parametersToFollow)
{
    parameters.addParameterListener (KVParameterId::AGE, this);
    // Run once before the timer starts, so the caches hold the clock's state rather than the
    // defaults by the first paint.
    timerCallback();
    startTimer (refreshMs);
}

KVCassetteComponent::~KVCassetteComponent()
{
    parameters.removeParameterListener (KVParameterId::AGE, this);
}

int KVCassetteComponent::ageFrameIndex (double age)
{
    // Age 0.5 gives round(63.5) = 64; age 1 gives 127, the last frame.
    return juce::roundToInt (age * (numAgeFrames - 1));
}

juce::Rectangle<float> KVCassetteComponent::leftReelArea() const
{
    return fractionOf (getLocalBounds().toFloat(), 0.2299f, 0.3415f, 0.1275f, 0.2104f);
}

juce::Rectangle<float> KVCassetteComponent::rightReelArea() const
{
    return fractionOf (getLocalBounds().toFloat(), 0.6359f, 0.3415f, 0.1275f, 0.2104f);
}

juce::Rectangle<float> KVCassetteComponent::tapeArea() const
{
    return fractionOf (getLocalBounds().toFloat(), 0.4027f, 0.3743f, 0.1879f, 0.1503f);
}

void KVCassetteComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    const auto age = (double) parameters.getParameter (KVParameterId::AGE)->getValue();
    // Clamped so a value outside 0 to 1 still picks a frame in range.
    const auto k = juce::jlimit (0, numAgeFrames - 1, ageFrameIndex (age));

    int size = 0;
    // Frame k is the k-th entry of the resource list; a missing resource leaves only the reels and
    // tape drawn.
    const auto* data = KV_Resources_Cassette_Images::getNamedResource (KV_Resources_Cassette_Images::namedResourceList[k], size);

    if (data != nullptr)
        g.drawImage (juce::ImageCache::getFromMemory (data, size), bounds, juce::RectanglePlacement::centred);

    // Each picture gets 1 minus the cached value, the same argument timerCallback compares, so a
    // repaint shows the frame the timer judged changed.
    g.drawImage (KVImages::rollerLeft (1.0 - cachedLeftReelPhase), leftReelArea(), juce::RectanglePlacement::centred);
    g.drawImage (KVImages::rollerRight (1.0 - cachedRightReelPhase), rightReelArea(), juce::RectanglePlacement::centred);

    const auto tape = KVImages::cassetteTape (1.0 - cachedTapePosition);
    const auto area = tapeArea();

    // The transform stretches the tape picture to the area's size, then moves it to the area's
    // corner.
    if (tape.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageTransformed (tape,
                                juce::AffineTransform::scale (area.getWidth() / (float) tape.getWidth(),
                                                              area.getHeight() / (float) tape.getHeight())
                                    .translated (area.getX(), area.getY()));
}

void KVCassetteComponent::parameterChanged (const juce::String&, float)
{
    // May come from the audio thread: only post the repaint, without allocating.
    triggerAsyncUpdate();
}

void KVCassetteComponent::handleAsyncUpdate()
{
    repaint();
}

void KVCassetteComponent::timerCallback()
{
    const auto tape = clock.tapePosition.load();
    const auto left = clock.leftReelPhase.load();
    const auto right = clock.rightReelPhase.load();

    // None of the three values changed, so no frame comparison and no repaint happen.
    if (same (tape, cachedTapePosition) && same (left, cachedLeftReelPhase) && same (right, cachedRightReelPhase))
        return;

    // An area is repainted only when its picture shows another frame: the
    // tape pack, of 240 frames over 70 s of tape, mostly stays.
    const auto moved = [] (juce::Image (*frame) (double), float shown, float now) {
        // Both frames are requested with 1 minus the value, as paint draws them.
        return ! KVImages::showSamePixels (frame (1.0 - shown), frame (1.0 - now));
    };

    const auto leftMoved = moved (KVImages::rollerLeft, cachedLeftReelPhase, left);
    const auto rightMoved = moved (KVImages::rollerRight, cachedRightReelPhase, right);
    const auto tapeMoved = moved (KVImages::cassetteTape, cachedTapePosition, tape);

    // The caches change before the repaints are queued, so the paint that follows draws the new
    // values.
    cachedTapePosition = tape;
    cachedLeftReelPhase = left;
    cachedRightReelPhase = right;

    if (leftMoved)
        repaint (rounded (leftReelArea()));

    if (rightMoved)
        repaint (rounded (rightReelArea()));

    if (tapeMoved)
        repaint (rounded (tapeArea()));
}
