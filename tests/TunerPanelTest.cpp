#include <gtest/gtest.h>

#include "editor/TunerPanel.h"
#include "processor/VarnokAudioProcessor.h"
#include "tests/TunerPanelTestAccess.h"

#include <cmath>

using Access = TunerPanelTestAccess;

namespace
{
struct TunerPanelFixture : public ::testing::Test
{
    VarnokAudioProcessor processor;
    TunerPanel panel { processor };
};

double hzAtCents (double midiNote, double centsOff, double reference = 440.0)
{
    return reference * std::pow (2.0, (midiNote + centsOff / 100.0 - 69.0) / 12.0);
}
} // namespace

// The shown frequency is the median of the last five estimates (the upper middle one of an
// even count) and the needle moves half-way towards each new cents value.
TEST_F (TunerPanelFixture, ShowsTheMedianOfFiveAndSmoothsTheNeedle)
{
    struct Step { double estimate; double shown; double cents; double smoothed; };
    const Step steps[] = {
        { 440.0, 440.0,  0.0,     0.0 },     // one value: itself
        { 445.0, 445.0, 19.5622,  9.7811 },  // two: the higher
        { 430.0, 440.0,  0.0,     4.8905 },  // three: the middle
        { 450.0, 445.0, 19.5622, 12.2264 },  // four: the third lowest
        { 441.0, 441.0,  3.9302,  8.0783 },  // five: the median
        { 400.0, 441.0,  3.9302,  6.0042 },  // the oldest (440) drops out
    };

    for (const auto& s : steps)
    {
        Access::accept (panel, s.estimate);
        EXPECT_TRUE (Access::hasPitch (panel));
        EXPECT_DOUBLE_EQ (Access::pitchHz (panel), s.shown) << "after " << s.estimate;
        EXPECT_NEAR (Access::cents (panel), s.cents, 1e-4) << "after " << s.estimate;
        EXPECT_NEAR (Access::smoothedCents (panel), s.smoothed, 1e-4) << "after " << s.estimate;
        EXPECT_EQ (Access::noteName (panel), "A");
        EXPECT_EQ (Access::octave (panel), 4);
    }

    EXPECT_EQ (Access::recentPitches (panel).size(), 5u);
}

TEST_F (TunerPanelFixture, NoteIsClearedAfterMoreThanTwelveMissesAndComesBackUnsmoothed)
{
    Access::accept (panel, hzAtCents (64, 30.0));

    for (int i = 1; i <= 12; ++i)
    {
        Access::miss (panel);
        ASSERT_TRUE (Access::hasPitch (panel)) << "miss " << i;
    }

    EXPECT_EQ (Access::recentPitches (panel).size(), 1u);

    Access::miss (panel);
    EXPECT_FALSE (Access::hasPitch (panel));
    EXPECT_TRUE (Access::recentPitches (panel).empty());
    EXPECT_EQ (Access::missCount (panel), 13);

    // A new string starts afresh: no median with the old one, no smoothing from +30.
    Access::accept (panel, hzAtCents (57, -20.0));
    EXPECT_EQ (Access::missCount (panel), 0);
    EXPECT_EQ (Access::noteName (panel), "A");
    EXPECT_EQ (Access::octave (panel), 3);
    EXPECT_NEAR (Access::smoothedCents (panel), -20.0, 1e-9);

    // One estimate in between resets the count: twelve more misses keep the note.
    for (int i = 0; i < 12; ++i)
        Access::miss (panel);

    Access::accept (panel, hzAtCents (57, -20.0));

    for (int i = 0; i < 12; ++i)
        Access::miss (panel);

    EXPECT_TRUE (Access::hasPitch (panel));
}

// From +40 cents on one note to -40 on the next, the needle passes through the middle.
TEST_F (TunerPanelFixture, SmoothingRunsOnAcrossANoteChange)
{
    Access::accept (panel, hzAtCents (69, 40.0));
    Access::accept (panel, hzAtCents (70, -40.0));

    EXPECT_EQ (Access::noteName (panel), "A#");
    EXPECT_NEAR (Access::cents (panel), -40.0, 1e-9);
    EXPECT_NEAR (Access::smoothedCents (panel), 0.0, 1e-9);
}

TEST (TunerPanel, NamesNoteOctaveAndCentsAgainstTheReference)
{
    struct Case { double hz; float reference; const char* note; int octave; double cents; };
    const Case cases[] = {
        { 440.0,    440.0f, "A",  4,   0.0 },
        { 440.0,    430.0f, "A",  4,  39.8002 },  // A4 = 430 reads a 440 Hz tone sharp
        { 430.0,    430.0f, "A",  4,   0.0 },
        { 41.2034,  440.0f, "E",  1,   0.0 },     // low E of a bass-tuned guitar
        { 246.9417, 440.0f, "B",  3,   0.0 },     // octave changes at C, not at A
        { 261.6256, 440.0f, "C",  4,   0.0 },
        { 1318.510, 440.0f, "E",  6,   0.0 },
        { 27.5,     440.0f, "A",  0,   0.0 },
        { hzAtCents (69, 50.0), 440.0f, "A#", 4, -50.0 }, // half-way belongs to the upper note
        { hzAtCents (63, 49.0), 450.0f, "D#", 4,  10.1 }, // against 450 Hz
    };

    for (const auto& c : cases)
    {
        VarnokAudioProcessor processor;
        processor.tunerReferenceHz = c.reference;
        TunerPanel panel (processor);

        Access::accept (panel, c.hz);
        EXPECT_EQ (Access::noteName (panel), c.note) << c.hz << " Hz against " << c.reference;
        EXPECT_EQ (Access::octave (panel), c.octave) << c.hz << " Hz against " << c.reference;
        EXPECT_NEAR (Access::cents (panel), c.cents, 0.05) << c.hz << " Hz against " << c.reference;
    }
}

TEST (TunerPanel, ReferenceStepsByOneHertzBetween430And450)
{
    struct Case { float start; bool up; float expected; const char* label; };
    const Case cases[] = {
        { 440.0f, true,  441.0f, "A4 = 441 Hz" },
        { 440.0f, false, 439.0f, "A4 = 439 Hz" },
        { 430.0f, false, 430.0f, "A4 = 430 Hz" },
        { 450.0f, true,  450.0f, "A4 = 450 Hz" },
        { 449.5f, true,  450.0f, "A4 = 450 Hz" },
        { 430.5f, false, 430.0f, "A4 = 430 Hz" },
        { 440.4f, true,  441.4f, "A4 = 441 Hz" }, // a restored fraction is kept
        { 440.6f, false, 439.6f, "A4 = 440 Hz" },
    };

    for (const auto& c : cases)
    {
        VarnokAudioProcessor processor;
        processor.tunerReferenceHz = c.start;
        TunerPanel panel (processor);

        auto& button = c.up ? Access::upButton (panel) : Access::downButton (panel);
        EXPECT_EQ (button.getButtonText(), c.up ? "+" : "-");
        button.onClick();

        EXPECT_FLOAT_EQ (processor.tunerReferenceHz.load(), c.expected) << c.start << (c.up ? " +" : " -");
        EXPECT_EQ (Access::referenceLabel (panel).getText(), c.label) << c.start << (c.up ? " +" : " -");
    }
}

TEST_F (TunerPanelFixture, ShowingResetsTheDisplayAndRunsTheTimerOnlyWhileShown)
{
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (panel.isTimerRunning());
    EXPECT_TRUE (Access::muteToggle (panel).getToggleState());
    EXPECT_EQ (Access::referenceLabel (panel).getText(), "A4 = 440 Hz");

    panel.setVisible (true);
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (panel.getTimerInterval(), 50);

    // The toggle writes the processor's flag...
    Access::muteToggle (panel).setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (processor.tunerMuteOutput.load());

    Access::accept (panel, 440.0);
    for (int i = 0; i < 5; ++i)
        Access::miss (panel);

    panel.setVisible (false);
    EXPECT_FALSE (panel.isTimerRunning());
    EXPECT_TRUE (Access::hasPitch (panel)); // kept while hidden

    // ...and reopening reads it back, with the display in its no-pitch state.
    processor.tunerReferenceHz = 445.0f;
    panel.setVisible (true);
    EXPECT_FALSE (Access::muteToggle (panel).getToggleState());
    EXPECT_FALSE (Access::hasPitch (panel));
    EXPECT_EQ (Access::missCount (panel), 0);
    EXPECT_TRUE (Access::recentPitches (panel).empty());
    EXPECT_EQ (Access::referenceLabel (panel).getText(), "A4 = 445 Hz");

    Access::muteToggle (panel).setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor.tunerMuteOutput.load());
    panel.setVisible (false);
}

TEST_F (TunerPanelFixture, CloseButtonCallsItsTargetWhenThereIsOne)
{
    auto& close = Access::closeButton (panel);
    EXPECT_EQ (close.getButtonText(), "CLOSE");

    close.onClick(); // no target yet: nothing happens

    int closed = 0;
    panel.onClose = [&closed] { ++closed; };
    close.onClick();
    EXPECT_EQ (closed, 1);
}

// Before any audio the ring holds zeros: every tick is a miss.
TEST_F (TunerPanelFixture, TickWithoutAudioIsAMiss)
{
    panel.timerCallback();
    panel.timerCallback();
    EXPECT_FALSE (Access::hasPitch (panel));
    EXPECT_EQ (Access::missCount (panel), 2);
}

// The display states by pixel: which LED is lit, at the in-tune limits as well.
TEST_F (TunerPanelFixture, LedsFollowTheInTuneRule)
{
    panel.setSize (964, 1220); // one panel unit per pixel

    struct Case { bool hasPitch; double cents; bool flat, inTune, sharp; };
    const Case cases[] = {
        { false,  0.0,  false, false, false },
        { true,   0.0,  false, true,  false },
        { true,   2.0,  false, true,  false },
        { true,  -2.0,  false, true,  false },
        { true,  -2.1,  true,  false, false },
        { true,   2.1,  false, false, true },
        { true,  45.0,  false, false, true },
    };

    const auto cx = 964 / 2;

    for (const auto& c : cases)
    {
        Access::setDisplay (panel, c.hasPitch, c.cents);
        juce::Image image (juce::Image::ARGB, 964, 1220, true);
        {
            juce::Graphics g (image);
            panel.paint (g);
        }

        // A lit LED is drawn in its full colour; an unlit one barely shows on the dark body.
        auto lit = [&image] (int x) { return image.getPixelAt (x, 790).getBrightness() > 0.6f; };

        EXPECT_EQ (lit (cx - 220), c.flat) << c.cents;
        EXPECT_EQ (lit (cx), c.inTune) << c.cents;
        EXPECT_EQ (lit (cx + 220), c.sharp) << c.cents;
    }
}
