/*
 * Shows a tuner display fed from the processor's tuner sample ring. While the panel is visible, a
 * 50 ms timer copies the latest samples and runs the pitch detector only when that copy is
 * unbroken. Each valid reading is folded into a median of the last five, and enough misses in a
 * row clear the reading. Note, octave and cents are computed against the processor's A4 reference,
 * which the two buttons move in 1 Hz steps between 430 and 450 Hz. paint draws these values with a
 * needle eased halfway toward each new cents value, and both layout and painting scale design
 * coordinates by height / 1220.
 */
#include "editor/TunerPanel.h"

#include "editor/PanelPainter.h"
#include "editor/Palette.h"
#include "processor/VarnokAudioProcessor.h"

#if JucePlugin_Build_Standalone
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Palette::cream;
using Palette::accentRed;

const juce::Colour inTuneGreen { 0xff5fd04a };
const juce::Colour ledRed = Palette::ledLit;
const juce::Colour dimText { 0xffa89f99 };
const juce::Colour tickGrey { 0xff8a817c };

// Samples per analysis, further limited to the size of the processor's tuner ring.
constexpr int analysisSize = 4096;
// The median is taken over at most this many recent readings.
constexpr int recentPitchCount = 5;
// With a 50 ms timer, the reading clears on the 13th miss in a row, about 0.65 s after the last
// valid estimate.
constexpr int missesBeforeReset = 12;
// Within plus or minus 2 cents, the note, cents, needle and middle LED turn green.
constexpr double inTuneCents = 2.0;

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}
} // namespace

TunerPanel::TunerPanel (VarnokAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    // Sized once here; timerCallback writes into it in place on every tick.
    analysisBuffer.resize (analysisSize);
    // One more than the limit, because acceptEstimate pushes the new reading before dropping the
    // oldest, so six are held briefly.
    recentPitches.reserve (recentPitchCount + 1);

    referenceDownButton.onClick = [this] { onReferenceDownClicked(); };
    referenceUpButton.onClick = [this] { onReferenceUpClicked(); };

    referenceLabel.setJustificationType (juce::Justification::centred);
    referenceLabel.setColour (juce::Label::textColourId, cream);

    // The toggle starts from the processor's flag, not from a default.
    muteOutputToggle.setToggleState (processor.tunerMuteOutput.load(), juce::dontSendNotification);
    muteOutputToggle.onClick = [this] { onMuteOutputClicked(); };

    closeButton.onClick = [this] { onCloseClicked(); };

    addAndMakeVisible (referenceDownButton);
    addAndMakeVisible (referenceUpButton);
    addAndMakeVisible (referenceLabel);
    addAndMakeVisible (muteOutputToggle);
    addAndMakeVisible (closeButton);

    updateReferenceLabel();
}

TunerPanel::~TunerPanel()
{
    // Stops the timer so no tick runs while the panel is being destroyed.
    stopTimer();
}

//==============================================================================
void TunerPanel::updateReferenceLabel()
{
    // Rounded for display: 440.0 and 439.6 both show "A4 = 440 Hz".
    referenceLabel.setText ("A4 = " + juce::String (juce::roundToInt (processor.tunerReferenceHz.load())) + " Hz",
                            juce::dontSendNotification);
}

// Only the message thread writes the reference, so a load and an exchange are enough.
void TunerPanel::onReferenceDownClicked()
{
    // One hertz lower, floored at 430. For example, 430.5 becomes 429.5, then is clamped to 430.
    const auto lowered = static_cast<double> (processor.tunerReferenceHz.load()) - 1.0;
    processor.tunerReferenceHz.exchange (static_cast<float> (std::max (lowered, 430.0)));
    updateReferenceLabel();
}

void TunerPanel::onReferenceUpClicked()
{
    const auto raised = static_cast<double> (processor.tunerReferenceHz.load()) + 1.0;
    // Raised by one hertz and capped at 450, the mirror of the down button.
    processor.tunerReferenceHz.exchange (static_cast<float> (std::min (raised, 450.0)));
    updateReferenceLabel();
}

void TunerPanel::onMuteOutputClicked()
{
    // Stores the toggle's new state in the processor's atomic flag.
    processor.tunerMuteOutput.exchange (muteOutputToggle.getToggleState());
}

void TunerPanel::onCloseClicked()
{
    // The owner may leave onClose empty, and the button then does nothing.
    if (onClose)
        onClose();
}

void TunerPanel::visibilityChanged()
{
    if (isVisible())
    {
        // Each opening starts without a reading, so an old pitch is never shown again.
        recentPitches.clear();
        hasPitch = false;
        missCount = 0;
        updateReferenceLabel();
        // Read again in case the flag changed while the panel was hidden.
        muteOutputToggle.setToggleState (processor.tunerMuteOutput.load(), juce::dontSendNotification);
        // Twenty analyses a second, only while the panel is shown.
        startTimer (50);
    }
    else
    {
        stopTimer();
    }
}

//==============================================================================
void TunerPanel::timerCallback()
{
    // Runs first, so that a device gap is marked before the samples are read.
    noteMissedDeviceCycles();

    const auto n = std::min (static_cast<int> (analysisBuffer.size()), VarnokAudioProcessor::tunerRingSize);
    // The return value is how many of the n copied samples follow one another without a gap.
    const auto unbroken = processor.getTunerSamples (analysisBuffer.data(), n);

    // Across a break the wave jumps in phase, and the detector reads that as a period a few
    // cents off: no reading comes from such a window. The tuner ring holds every second input
    // sample.
    const auto estimate = unbroken < n ? PitchEstimate {}
                                       : pitchDetector.detectPitch (analysisBuffer.data(), n, processor.currentSampleRate * 0.5);

    // A valid estimate resets the miss count. Anything else counts toward clearing the reading.
    if (estimate.valid)
        acceptEstimate (estimate.frequencyHz);
    else
        countMiss();

    // Repaints on every tick, reading or not, so a cleared reading vanishes at once.
    repaint();
}

void TunerPanel::noteMissedDeviceCycles()
{
   #if JucePlugin_Build_Standalone
    // Only the standalone hears of the cycles its device missed; a host tells a plug-in nothing.
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
    {
        if (auto* device = holder->deviceManager.getCurrentAudioDevice())
        {
            // A change in the device's count since the last tick means samples were lost, so the
            // ring is told of a gap.
            if (const auto xruns = device->getXRunCount(); xruns != deviceXRuns)
            {
                deviceXRuns = xruns;
                processor.markTunerInputGap();
            }
        }
    }
   #endif
}

void TunerPanel::acceptEstimate (double frequencyHz)
{
    missCount = 0;

    recentPitches.push_back (frequencyHz);

    // Keeps only the newest five readings.
    if (recentPitches.size() > static_cast<size_t> (recentPitchCount))
        recentPitches.erase (recentPitches.begin());

    auto sorted = recentPitches;
    std::sort (sorted.begin(), sorted.end());
    // The median ignores a single stray reading. Of 110, 110.2, 220, 110.1 and 109.9, it picks
    // 110.1. With an even count, the index size / 2 takes the upper middle value.
    pitchHz = sorted[sorted.size() / 2];

    // Semitones from A4 plus 69. With A4 at 440, 110 Hz gives 12 × log2(0.25) + 69 = 45, and 111
    // Hz gives about 45.157.
    const auto midi = 12.0 * std::log2 (pitchHz / static_cast<double> (processor.tunerReferenceHz.load())) + 69.0;
    const auto note = static_cast<int> (std::lround (midi));

    // The offset from the nearest note: for 111 Hz that is 0.157 × 100, about +15.7 cents.
    cents = (midi - note) * 100.0;
    // The double modulo keeps the index within 0 to 11 even for negative note numbers. Note 45
    // gives index 9, and its octave is 45 / 12 - 1 = 2.
    noteName = noteNames[((note % 12) + 12) % 12];
    octave = note / 12 - 1;
    // Each reading moves the needle halfway: from 10 toward 20 it lands on 15. The first reading
    // after a clear jumps straight to its value.
    smoothedCents = hasPitch ? smoothedCents + (cents - smoothedCents) * 0.5 : cents;
    hasPitch = true;
}

void TunerPanel::countMiss()
{
    // The count stops at the largest int instead of wrapping around.
    if (missCount < std::numeric_limits<int>::max())
        ++missCount;

    if (missCount > missesBeforeReset)
    {
        hasPitch = false;
        recentPitches.clear();
    }
}

juce::String TunerPanel::centsLine() const
{
    if (! hasPitch)
        return "--";

    // The plus sign appears only from 0.05 up, where one decimal place shows a positive value. For
    // example, 15.66 reads "+15.7 cents".
    return (cents >= 0.05 ? "+" : "") + juce::String (cents, 1) + " cents";
}

juce::String TunerPanel::frequencyLine() const
{
    // Two decimals, e.g. "110.10 Hz". With no reading it shows a prompt instead.
    return hasPitch ? juce::String (pitchHz, 2) + " Hz" : juce::String ("Play a string");
}

//==============================================================================
void TunerPanel::resized()
{
    // k is screen pixels per design unit, taken from the height. At a height of 610, k is 0.5.
    const auto k = static_cast<float> (getHeight()) / 1220.0f;
    // m is the horizontal centre in design units: a width of 400 at k 0.5 gives m = 400.
    const auto m = (static_cast<float> (getWidth()) / k) / 2.0f;

    auto place = [k] (juce::Component& c, float x, float y, float w, float h)
    {
        c.setBounds (juce::roundToInt (x * k), juce::roundToInt (y * k), juce::roundToInt (w * k), juce::roundToInt (h * k));
    };

    // A zero or negative height, or a NaN, leaves the controls where they are instead of dividing
    // by zero.
    if (! (k > 0.0f))
        return;

    place (referenceDownButton, m - 260.0f, 900.0f, 70.0f, 56.0f);
    place (referenceLabel, m - 180.0f, 900.0f, 360.0f, 56.0f);
    place (referenceUpButton, m + 190.0f, 900.0f, 70.0f, 56.0f);
    place (muteOutputToggle, m - 160.0f, 990.0f, 320.0f, 56.0f);
    place (closeButton, m - 110.0f, 1090.0f, 220.0f, 64.0f);

    // The label font scales with k, so a height of 610 gives 17 px.
    referenceLabel.setFont (boldFont (34.0f * k));
}

void TunerPanel::paint (juce::Graphics& g)
{
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());
    // The same scale as resized uses, so painted parts line up with the child controls.
    const auto k = H / 1220.0f;
    const auto cx = W / 2.0f;
    // The words, colours and lights say what the frequency line says; only the needle eases
    // towards it.
    const auto inTune = hasPitch && std::abs (cents) <= inTuneCents;

    // Body
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff241c1b), 0.0f, 0.0f,
                                             juce::Colour (0xff100a09), 0.0f, H, false));
    // The body fill is rounded, and the glow below is clipped to the same outline.
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 16.0f * k);

    // Top glow, kept inside the rounded corners
    {
        // Restores the clip when this block ends, so later drawing is not cut to the outline.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path outline;
        outline.addRoundedRectangle (0.0f, 0.0f, W, H, 16.0f * k);
        g.reduceClipRegion (outline);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x5a961e14), cx, 0.0f,
                                                 juce::Colour (0x00961e14), cx, 300.0f * k, true));
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, W, 300.0f * k));
    }

    // Shrinks the panel's bounds by the given amount on every side, with sizes floored at zero on
    // tiny panels.
    auto inset = [W, H] (float by)
    {
        return juce::Rectangle<float> (by, by, std::max (W - 2.0f * by, 0.0f), std::max (H - 2.0f * by, 0.0f));
    };

    // Rims
    g.setColour (juce::Colour (0xff968e89));
    // Stroke widths have pixel floors of 1.5 and 1, so the rims stay visible when the panel is
    // small.
    g.drawRoundedRectangle (inset (2.0f * k), 16.0f * k, std::max (4.0f * k, 1.5f));
    g.setColour (juce::Colour (0xff141010));
    g.drawRoundedRectangle (inset (7.0f * k), 12.8f * k, std::max (2.0f * k, 1.0f));

    // Screws
    const auto screwRadius = 11.0f * k;
    // One screw near each corner, 24 design units in from both edges.
    const juce::Point<float> screws[] = { { 24.0f * k, 24.0f * k }, { W - 24.0f * k, 24.0f * k },
                                          { 24.0f * k, H - 24.0f * k }, { W - 24.0f * k, H - 24.0f * k } };

    for (const auto& s : screws)
        PanelPainter::drawScrew (g, s, screwRadius, { juce::Colour (0xff3a3432), juce::Colour (0xff191414), 0.65f },
                                 std::max (3.0f * k, 1.0f));

    // Display window
    const juce::Rectangle<float> display (60.0f * k, 130.0f * k, W - 120.0f * k, 730.0f * k);
    g.setColour (juce::Colour (0xff080606));
    g.fillRoundedRectangle (display, 22.0f * k);
    g.setColour (juce::Colour (0xff463c39));
    g.drawRoundedRectangle (display, 22.0f * k, std::max (3.0f * k, 1.0f));

    auto text = [&g] (const juce::String& s, float height, juce::Colour colour, juce::Rectangle<float> area,
                         juce::Justification justification)
    {
        g.setFont (boldFont (height));
        g.setColour (colour);
        g.drawText (s, area, justification, true);
    };

    text ("TUNER", 44.0f * k, cream, { 0.0f, 30.0f * k, W, 80.0f * k }, juce::Justification::centred);

    // Note, octave, cents and frequency
    const auto noteColour = ! hasPitch ? juce::Colour (0xff4a403d) : inTune ? inTuneGreen : juce::Colours::white;
    // The note name is drawn very large, with a dash while there is no reading.
    text (hasPitch ? noteName : juce::String ("-"), 260.0f * k, noteColour, { 0.0f, 150.0f * k, W, 300.0f * k },
          juce::Justification::centred);

    // The octave number sits just right of centre, beside the note name.
    if (hasPitch)
        text (juce::String (octave), 70.0f * k, cream,
              { cx + 150.0f * k, 300.0f * k, std::max (W - cx - 150.0f * k, 0.0f), 150.0f * k },
              juce::Justification::topLeft);

    const auto centsColour = ! hasPitch ? juce::Colour (0xff6a605c) : inTune ? inTuneGreen : cream;
    text (centsLine(), 40.0f * k, centsColour, { 0.0f, 460.0f * k, W, 50.0f * k }, juce::Justification::centred);
    text (frequencyLine(), 30.0f * k, dimText, { 0.0f, 515.0f * k, W, 40.0f * k }, juce::Justification::centred);

    // Scale
    const auto L = 90.0f * k;
    // The scale starts 90 units from the left and spans the width less 90 units on each side.
    const auto S = W - 180.0f * k;
    const auto Y = 640.0f * k;

    // Maps -50 to +50 cents across the scale. 0 cents falls at L + S / 2, and -50 at L.
    auto centsToX = [L, S] (double c) { return L + S * static_cast<float> ((c + 50.0) / 100.0); };

    g.setColour (juce::Colour (0xff221d1c));
    g.fillRoundedRectangle (L, Y - 30.0f * k, S, 60.0f * k, 8.0f * k);
    g.setColour (juce::Colour (0x405fd04a));
    // The green band covers 0.48 to 0.52 of the scale, which is -2 to +2 cents, matching
    // inTuneCents.
    g.fillRect (juce::Rectangle<float> (L + 0.48f * S, Y - 30.0f * k, 0.04f * S, 60.0f * k));

    g.setFont (boldFont (22.0f * k));

    // Eleven ticks, one every 10 cents. Only the 0 tick is green and full height.
    for (int c = -50; c <= 50; c += 10)
    {
        const auto x = centsToX (c);
        g.setColour (c == 0 ? inTuneGreen : tickGrey);

        if (c == 0)
            g.fillRect (juce::Rectangle<float> (x - 1.5f * k, Y - 30.0f * k, 3.0f * k, 60.0f * k));
        else
            g.fillRect (juce::Rectangle<float> (x - 1.5f * k, Y - 18.0f * k, 3.0f * k, 36.0f * k));

        g.setColour (tickGrey);
        g.drawText ((c > 0 ? "+" : "") + juce::String (c), juce::Rectangle<float> (x - 40.0f * k, Y + 36.0f * k, 80.0f * k, 30.0f * k),
                    juce::Justification::centred, true);
    }

    // Needle
    if (hasPitch)
    {
        // Readings beyond plus or minus 50 cents pin the needle at the scale's ends, while the
        // text still shows the true value.
        const auto xn = centsToX (juce::jlimit (-50.0, 50.0, smoothedCents));
        g.setColour (inTune ? juce::Colour (0x595fd04a) : accentRed.withAlpha ((juce::uint8) 0x59));
        g.fillRoundedRectangle (xn - 9.0f * k, Y - 46.0f * k, 18.0f * k, 92.0f * k, 6.0f * k);
        g.setColour (inTune ? inTuneGreen : ledRed);
        g.fillRoundedRectangle (xn - 4.0f * k, Y - 44.0f * k, 8.0f * k, 88.0f * k, 3.0f * k);
    }

    // LEDs and arrows
    const auto ledY = 790.0f * k;

    // A lit LED gets a halo of 1.8 times its radius. An unlit one is drawn faint in the same
    // colour.
    auto drawLed = [&g, ledY, k] (float x, bool lit, juce::Colour colour)
    {
        const auto r = 22.0f * k;

        if (lit)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
            g.fillEllipse (juce::Rectangle<float> (3.6f * r, 3.6f * r).withCentre ({ x, ledY }));
            g.setColour (colour);
            g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre ({ x, ledY }));
        }
        else
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x26));
            g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre ({ x, ledY }));
        }
    };

    // Draws a triangle at x, pointing right or left.
    auto drawTuningArrows = [&g, ledY, k] (float x, bool pointsRight)
    {
        const auto s = 16.0f * k;
        juce::Path arrow;

        if (pointsRight)
            arrow.addTriangle (x - s, ledY - s, x - s, ledY + s, x + s, ledY);
        else
            arrow.addTriangle (x + s, ledY - s, x + s, ledY + s, x - s, ledY);

        g.setColour (dimText);
        g.fillPath (arrow);
    };

    // The left red LED means flat by more than 2 cents, and the right one sharp by more than 2.
    drawLed (cx - 220.0f * k, hasPitch && cents < -inTuneCents, ledRed);
    drawLed (cx, inTune, inTuneGreen);
    drawLed (cx + 220.0f * k, hasPitch && cents > inTuneCents, ledRed);

    // The outer arrows point inward, toward the central in-tune LED.
    drawTuningArrows (cx - 300.0f * k, true);
    drawTuningArrows (cx + 300.0f * k, false);
}
