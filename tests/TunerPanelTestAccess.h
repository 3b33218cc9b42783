/*
 * Each accessor forwards to one private member. acceptEstimate and countMiss go through the
 * panel's own processing, while setDisplay writes the display fields directly.
 */
#pragma once

#include "editor/TunerPanel.h"

// Lets tests drive the tuner panel's display state and controls; the panel names this struct
// its friend.
struct TunerPanelTestAccess
{
    // Feeds a frequency in Hz down the same path a detected pitch takes, so tests can drive the
    // median, cents and note naming without audio.
    static void accept (TunerPanel& p, double hz)     { p.acceptEstimate (hz); }
    // Records one failed detection. The tests expect the note to survive twelve misses in a row
    // and clear on the thirteenth.
    static void miss (TunerPanel& p)                  { p.countMiss(); }

    static bool hasPitch (const TunerPanel& p)        { return p.hasPitch; }
    static int missCount (const TunerPanel& p)        { return p.missCount; }
    static double pitchHz (const TunerPanel& p)       { return p.pitchHz; }
    static double cents (const TunerPanel& p)         { return p.cents; }
    static double smoothedCents (const TunerPanel& p) { return p.smoothedCents; }
    static juce::String noteName (const TunerPanel& p) { return p.noteName; }
    static int octave (const TunerPanel& p)           { return p.octave; }
    static juce::String centsLine (const TunerPanel& p) { return p.centsLine(); }
    static juce::String frequencyLine (const TunerPanel& p) { return p.frequencyLine(); }
    // Returns a reference to the panel's live window, so its size reflects later accept and miss
    // calls.
    static const std::vector<double>& recentPitches (const TunerPanel& p) { return p.recentPitches; }

    // Skips acceptEstimate, so paint can be checked at exact cents such as ±2.0 and ±2.1 without a
    // matching frequency.
    static void setDisplay (TunerPanel& p, bool hasPitch, double cents)
    {
        p.hasPitch = hasPitch;
        p.cents = cents;
        // Setting smoothedCents equal to cents removes the needle's lag, so paint shows the
        // requested value at once.
        p.smoothedCents = cents;
        p.noteName = "A";
        // Note, octave and frequency are fixed at A4 = 440 Hz, and cents is set on its own. These
        // fields need not agree for a paint test.
        p.octave = 4;
        p.pitchHz = 440.0;
    }

    static juce::TextButton& downButton (TunerPanel& p)      { return p.referenceDownButton; }
    static juce::TextButton& upButton (TunerPanel& p)        { return p.referenceUpButton; }
    static juce::TextButton& closeButton (TunerPanel& p)     { return p.closeButton; }
    static juce::Label& referenceLabel (TunerPanel& p)       { return p.referenceLabel; }
    static juce::ToggleButton& muteToggle (TunerPanel& p)    { return p.muteOutputToggle; }
};
