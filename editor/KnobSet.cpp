/*
 * Builds, attaches and places the editor's rotary knobs from two constant tables, one row per
 * knob. Row i of pedalKnobSpecs or effectKnobSpecs always feeds slot i of the matching knob, label
 * and attachment arrays, so row order decides which parameter each slot controls. The editor calls
 * addPedalKnobsTo and addEffectKnobsTo once to create the children and their attachments, then
 * layOutPedalKnobs and placeMiniKnob on each layout through a DesignTransform.
 * paintEffectKnobWedges reads the knobs' current screen bounds, so it only lines up after that
 * layout.
 */
#include "editor/KnobSet.h"

#include "editor/Palette.h"

namespace
{
struct KnobSpec
{
    const char* parameterId;
    float x, y; // anchor in design space; the knob is centred on (x, y + 110)
    float doubleClickValue;
    const char* suffix;
};

constexpr KnobSpec pedalKnobSpecs[] {
    { "volume",   200.0f, 310.0f,   0.0f, " dB" },
    { "gain",     410.0f, 310.0f,   6.0f, "" },
    { "bass",     616.0f, 310.0f,   5.0f, "" },
    { "mid",      824.0f, 312.0f,   5.0f, "" },
    { "treble",   288.0f, 558.0f,   5.0f, "" },
    { "presence", 512.0f, 558.0f,   5.0f, "" },
    { "gate",     734.0f, 560.0f, -70.0f, " dB" },
};

struct MiniKnobSpec
{
    const char* parameterId;
    const char* label;
    const char* suffix;
    float doubleClickValue;
};

// The index that placeMiniKnob takes is a row of this table, so reordering rows moves knobs and
// labels between slots.
constexpr MiniKnobSpec effectKnobSpecs[] {
    { "chorusRate",    "RATE",     " Hz",   0.8f },
    { "chorusDepth",   "DEPTH",    "",      5.0f },
    { "chorusMix",     "LEVEL",    " %",   60.0f },
    { "reverbMix",     "MIX",      " %",   25.0f },
    { "reverbDecay",   "DECAY",    "",      4.0f },
    { "delayMix",      "MIX",      " %",   25.0f },
    { "delayTime",     "TIME",     " ms", 400.0f },
    { "delayFeedback", "FEEDBACK", " %",   35.0f },
    { "doublerWidth",  "WIDTH",    " %",   85.0f },
    { "compSustain",   "SUSTAIN",  "",      5.0f },
    { "compAttack",    "ATTACK",   " ms",   8.0f },
    { "compLevel",     "LEVEL",    " dB",   0.0f },
    { "compBlend",     "BLEND",    " %",   75.0f },
    { "cleanLevel",    "VOLUME",   " dB",   0.0f },
};

constexpr float pi = juce::MathConstants<float>::pi;
} // namespace

KnobSet::KnobSet (juce::AudioProcessorValueTreeState& s)
    : state (s)
{
    // Tying the table lengths to the array sizes means a row added without raising numPedalKnobs
    // or numEffectKnobs fails to compile instead of indexing past an array.
    static_assert (std::size (pedalKnobSpecs) == numPedalKnobs && std::size (effectKnobSpecs) == numEffectKnobs);
}

void KnobSet::addPedalKnobsTo (juce::Component& editor)
{
    for (int i = 0; i < numPedalKnobs; ++i)
    {
        const auto& row = pedalKnobSpecs[i];
        setUpRotaryKnob (editor, pedalKnobs[(size_t) i], pedalKnobAttachments[(size_t) i], row.parameterId, row.suffix,
                         row.doubleClickValue, false);
    }
}

void KnobSet::addEffectKnobsTo (juce::Component& editor)
{
    for (int i = 0; i < numEffectKnobs; ++i)
    {
        const auto& row = effectKnobSpecs[i];
        setUpRotaryKnob (editor, effectKnobs[(size_t) i], effectKnobAttachments[(size_t) i], row.parameterId, row.suffix,
                         row.doubleClickValue, true);

        // Each label gets its text from the same row and is added right after its knob, so knobs
        // and labels alternate in the editor's child order.
        auto& label = effectKnobLabels[(size_t) i];
        label.setText (row.label, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, Palette::cream);
        editor.addAndMakeVisible (label);
    }
}

void KnobSet::setUpRotaryKnob (juce::Component& editor, juce::Slider& knob, std::unique_ptr<SliderAttachment>& attachment,
                               const char* parameterId, const char* suffix, float doubleClickValue, bool mini)
{
    if (mini)
        knob.getProperties().set ("mini", true);

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The angles run clockwise from 12 o'clock: 1.25π (225°) to 2.75π (495°, i.e. 135°) gives 270°
    // of travel with the gap at the bottom, and stopAtEnd keeps a drag from wrapping past either
    // end.
    knob.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The value pop-up is drawn inside the editor rather than on the desktop and disappears 2000
    // ms after the last change.
    knob.setPopupDisplayEnabled (true, true, &editor, 2000);
    knob.setTextValueSuffix (suffix);
    knob.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    editor.addAndMakeVisible (knob);

    // Assigning the unique_ptr destroys any earlier attachment for this slot before the new one
    // takes over the slider.
    attachment = std::make_unique<SliderAttachment> (state, parameterId, knob);

    // After the attachment, which installs the parameter's default as the return value.
    knob.setDoubleClickReturnValue (true, static_cast<double> (doubleClickValue));
}

void KnobSet::layOutPedalKnobs (const DesignTransform& t)
{
    for (int i = 0; i < numPedalKnobs; ++i)
    {
        const auto& row = pedalKnobSpecs[i];
        // The 164-unit square is centred on (x, y + 110): the volume row (200, 310) gives a design
        // box at (118, 338) with its centre at (200, 420).
        pedalKnobs[(size_t) i].setBounds (t.designToScreen (row.x - 82.0f, row.y + 110.0f - 82.0f, 164.0f, 164.0f));
    }
}

void KnobSet::placeMiniKnob (const DesignTransform& t, int index, float centreX, float panelY)
{
    // The 130-unit knob is centred on centreX with its top 98 below panelY, so its bottom is at
    // panelY + 228, and the label starts 4 units below that.
    effectKnobs[(size_t) index].setBounds (t.designToScreen (centreX - 65.0f, panelY + 98.0f, 130.0f, 130.0f));
    effectKnobLabels[(size_t) index].setBounds (t.designToScreen (centreX - 90.0f, panelY + 232.0f, 180.0f, 40.0f));
}

void KnobSet::setEffectLabelFont (const juce::Font& font)
{
    for (auto& label : effectKnobLabels)
        label.setFont (font);
}

void KnobSet::paintEffectKnobWedges (juce::Graphics& g, float s) const
{
    g.setColour (Palette::textGrey);

    for (const auto& knob : effectKnobs)
    {
        // Knob bounds are already in screen pixels, so s must be the scale the layout used. The
        // wedge's 18s-wide base sits 4s above the knob's top and its apex points up 13.5s further.
        const auto cx = static_cast<float> (knob.getX()) + static_cast<float> (knob.getWidth()) / 2.0f;
        const auto y0 = static_cast<float> (knob.getY()) - 4.0f * s;
        juce::Path wedge;
        wedge.addTriangle (cx - 9.0f * s, y0, cx + 9.0f * s, y0, cx, y0 - 13.5f * s);
        g.fillPath (wedge);
    }
}
