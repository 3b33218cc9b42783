/*
 * Reference table of the parameters a host must see, with each one's identifier, display name,
 * kind, range, default and the default's display text. The tests walk it row by row to build
 * states and then check them. A row out of step with the processor's parameter list makes those
 * tests fail.
 */
#pragma once

// The 32 parameters in host order, as a host must see them.
struct ExpectedParameter
{
    // A choice holds an index into its entries and a boolean holds 0 or 1, so both keep
    // whole-number ranges.
    enum Kind { floating, choice, boolean };

    const char* id;
    const char* name;
    Kind kind;
    // Every boolean row uses 0 to 1 in steps of 1 with skew 1; only chorusRate, compAttack and
    // delayTime use a skew of 0.5.
    float start, end, interval, skew;
    float defaultValue;      // in the parameter's own units (index for a choice, 0/1 for a bool)
    // The number of decimals follows the interval: 0.01 gives "6.00", 0.1 gives "-70.0" and 1
    // gives "400". A choice shows its entry, so cleanCabModel's index 7 reads "2x12 Crystal".
    const char* defaultText; // what a host shows for the default
};

// As an inline variable it has one definition however many test files include this header.
inline const ExpectedParameter expectedParameters[] = {
    { "input", "Guitar input", ExpectedParameter::choice, 0, 1, 1, 1, 0, "Input 1" },
    { "gate", "Gate", ExpectedParameter::floating, -90, -20, 0.1f, 1, -70, "-70.0" },
    { "gain", "Gain", ExpectedParameter::floating, 0, 10, 0.01f, 1, 6, "6.00" },
    { "bass", "Bass", ExpectedParameter::floating, 0, 10, 0.01f, 1, 5, "5.00" },
    { "mid", "Mid", ExpectedParameter::floating, 0, 10, 0.01f, 1, 5, "5.00" },
    { "treble", "Treble", ExpectedParameter::floating, 0, 10, 0.01f, 1, 5, "5.00" },
    { "presence", "Presence", ExpectedParameter::floating, 0, 10, 0.01f, 1, 5, "5.00" },
    { "volume", "Volume", ExpectedParameter::floating, -40, 18, 0.1f, 1, 0, "0.0" },
    { "cab", "Cab sim", ExpectedParameter::boolean, 0, 1, 1, 1, 1, "On" },
    { "cabModel", "Cab model", ExpectedParameter::choice, 0, 11, 1, 1, 0, "4x12 Modern" },
    { "bypass", "Bypass", ExpectedParameter::boolean, 0, 1, 1, 1, 0, "Off" },
    { "chorusOn", "Chorus", ExpectedParameter::boolean, 0, 1, 1, 1, 0, "Off" },
    { "chorusRate", "Chorus rate", ExpectedParameter::floating, 0.1f, 5, 0.01f, 0.5f, 0.8f, "0.80" },
    { "chorusDepth", "Chorus depth", ExpectedParameter::floating, 0, 10, 0.01f, 1, 5, "5.00" },
    { "chorusMix", "Chorus level", ExpectedParameter::floating, 0, 100, 0.1f, 1, 60, "60.0" },
    { "doublerOn", "Doubler", ExpectedParameter::boolean, 0, 1, 1, 1, 0, "Off" },
    { "doublerWidth", "Doubler width", ExpectedParameter::floating, 0, 100, 0.1f, 1, 85, "85.0" },
    { "compOn", "Comp / Sustain", ExpectedParameter::boolean, 0, 1, 1, 1, 0, "Off" },
    { "compSustain", "Comp sustain", ExpectedParameter::floating, 0, 10, 0.01f, 1, 5, "5.00" },
    { "compAttack", "Comp attack", ExpectedParameter::floating, 1, 50, 0.1f, 0.5f, 8, "8.0" },
    { "compLevel", "Comp level", ExpectedParameter::floating, -12, 12, 0.1f, 1, 0, "0.0" },
    { "compBlend", "Comp blend", ExpectedParameter::floating, 0, 100, 0.1f, 1, 75, "75.0" },
    { "cleanOn", "Clean", ExpectedParameter::boolean, 0, 1, 1, 1, 0, "Off" },
    { "cleanLevel", "Clean volume", ExpectedParameter::floating, -24, 24, 0.1f, 1, 0, "0.0" },
    { "cleanCabModel", "Clean cab", ExpectedParameter::choice, 0, 11, 1, 1, 7, "2x12 Crystal" },
    { "reverbOn", "Reverb", ExpectedParameter::boolean, 0, 1, 1, 1, 0, "Off" },
    { "reverbMix", "Reverb mix", ExpectedParameter::floating, 0, 100, 0.1f, 1, 25, "25.0" },
    { "reverbDecay", "Reverb decay", ExpectedParameter::floating, 0, 10, 0.01f, 1, 4, "4.00" },
    { "delayOn", "Delay", ExpectedParameter::boolean, 0, 1, 1, 1, 0, "Off" },
    { "delayMix", "Delay mix", ExpectedParameter::floating, 0, 100, 0.1f, 1, 25, "25.0" },
    { "delayTime", "Delay time", ExpectedParameter::floating, 60, 1500, 1, 0.5f, 400, "400" },
    { "delayFeedback", "Delay feedback", ExpectedParameter::floating, 0, 90, 0.1f, 1, 35, "35.0" },
};
