/*
 * Checks that every control lands on its rectangle from a 2048 x 1646 design space, scaled and
 * centred into whatever size the window has. The placements table ties each name to an accessor
 * and a design rectangle, and most tests resize the editor built by EditorFixture and read
 * positions back in window coordinates through inWindow. DesignTransform::forSize gives the scale
 * and offsets, so the expected pixels and font heights below can be traced by hand from it.
 * Besides positions, the tests cover the size limits, font floors, square knobs, containment in
 * parents, and text that fits its box.
 */
#include "tests/EditorFixture.h"

#include <map>

namespace
{
using Access = VarnokAudioProcessorEditorTestAccess;
using Editor = VarnokAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

struct Placement
{
    const char* name;
    // A plain function pointer, so the table can be a static array, and each call fetches the
    // component from whichever editor is passed in.
    juce::Component& (*component) (Editor&);
    Rect design; // where it sits in the 2048 x 1646 design space
};

// The index is a template argument, so each instantiation has the exact signature juce::Component&
// (Editor&) that Placement::component takes.
template <int I> juce::Component& pedal (Editor& e)       { return Access::pedalKnob (e, I); }
template <int I> juce::Component& knob (Editor& e)        { return Access::effectKnob (e, I); }
template <int I> juce::Component& knobLabel (Editor& e)   { return Access::effectKnobLabel (e, I); }
// Adapts an accessor returning a derived control to one returning juce::Component&; T must derive
// from juce::Component for the conversion to compile.
template <typename T, T& (*get) (Editor&)> juce::Component& as (Editor& e) { return get (e); }

// Label names such as "MIX" and "LEVEL" repeat, so lookups by name through findPlaced are only
// meaningful for unique names; the loops over the whole table do not care.
const Placement placements[] {
    { "volume",   pedal<0>, { 118, 338, 164, 164 } },
    { "gain",     pedal<1>, { 328, 338, 164, 164 } },
    { "bass",     pedal<2>, { 534, 338, 164, 164 } },
    { "mid",      pedal<3>, { 742, 340, 164, 164 } },
    { "treble",   pedal<4>, { 206, 586, 164, 164 } },
    { "presence", pedal<5>, { 430, 586, 164, 164 } },
    { "gate",     pedal<6>, { 652, 588, 164, 164 } },
    { "footswitch", as<FootswitchButton, Access::footswitch>, { 418, 1263, 184, 184 } },
    { "inputBox",   as<juce::ComboBox, Access::inputBox>, { 36, 33, 170, 46 } },
    { "<",          as<juce::TextButton, Access::prevPresetButton>, { 222, 33, 50, 46 } },
    { "presetBox",  as<juce::ComboBox, Access::presetBox>, { 278, 33, 380, 46 } },
    { ">",          as<juce::TextButton, Access::nextPresetButton>, { 664, 33, 50, 46 } },
    { "save",       as<juce::TextButton, Access::savePresetButton>, { 732, 33, 200, 46 } },
    { "delete",     as<juce::TextButton, Access::deletePresetButton>, { 940, 33, 120, 46 } },
    { "startup",    as<juce::TextButton, Access::saveStartupButton>, { 1078, 33, 260, 46 } },
    { "reset",      as<juce::TextButton, Access::resetButton>, { 1346, 33, 120, 46 } },
    { "tuner",      as<juce::TextButton, Access::tunerButton>, { 1482, 33, 120, 46 } },
    { "menu",       as<juce::TextButton, Access::menuButton>, { 1610, 33, 120, 46 } },
    { "title",      as<juce::Label, Access::titleLabel>, { 1740, 20, 280, 72 } },
    { "cabToggle",     as<juce::ToggleButton, Access::cabToggle>, { 1094, 160, 220, 46 } },
    { "cabBox",        as<juce::ComboBox, Access::cabBox>, { 1094, 222, 400, 50 } },
    { "loadIr",        as<juce::TextButton, Access::loadIrButton>, { 1094, 286, 260, 50 } },
    { "irInfo",        as<juce::Label, Access::irInfoLabel>, { 1094, 346, 400, 60 } },
    { "cleanToggle",   as<juce::ToggleButton, Access::cleanToggle>, { 1594, 160, 220, 46 } },
    { "cleanCabLabel", as<juce::Label, Access::cleanCabLabel>, { 1754, 244, 240, 36 } },
    { "cleanCabBox",   as<juce::ComboBox, Access::cleanCabBox>, { 1754, 284, 240, 50 } },
    { "compToggle",    as<juce::ToggleButton, Access::compToggle>, { 1094, 470, 320, 46 } },
    { "doublerToggle", as<juce::ToggleButton, Access::doublerToggle>, { 1754, 470, 220, 46 } },
    { "chorusToggle",  as<juce::ToggleButton, Access::chorusToggle>, { 1094, 780, 220, 46 } },
    { "reverbToggle",  as<juce::ToggleButton, Access::reverbToggle>, { 1594, 780, 220, 46 } },
    { "delayToggle",   as<juce::ToggleButton, Access::delayToggle>, { 1094, 1090, 220, 46 } },
    { "chorusRate",    knob<0>,  { 1084, 858, 130, 130 } },  { "RATE",     knobLabel<0>,  { 1059, 992, 180, 40 } },
    { "chorusDepth",   knob<1>,  { 1229, 858, 130, 130 } },  { "DEPTH",    knobLabel<1>,  { 1204, 992, 180, 40 } },
    { "chorusMix",     knob<2>,  { 1374, 858, 130, 130 } },  { "LEVEL",    knobLabel<2>,  { 1349, 992, 180, 40 } },
    { "reverbMix",     knob<3>,  { 1619, 858, 130, 130 } },  { "MIX",      knobLabel<3>,  { 1594, 992, 180, 40 } },
    { "reverbDecay",   knob<4>,  { 1819, 858, 130, 130 } },  { "DECAY",    knobLabel<4>,  { 1794, 992, 180, 40 } },
    { "delayMix",      knob<5>,  { 1084, 1168, 130, 130 } }, { "MIX",      knobLabel<5>,  { 1059, 1302, 180, 40 } },
    { "delayTime",     knob<6>,  { 1229, 1168, 130, 130 } }, { "TIME",     knobLabel<6>,  { 1204, 1302, 180, 40 } },
    { "delayFeedback", knob<7>,  { 1374, 1168, 130, 130 } }, { "FEEDBACK", knobLabel<7>,  { 1349, 1302, 180, 40 } },
    { "doublerWidth",  knob<8>,  { 1801, 548, 130, 130 } },  { "WIDTH",    knobLabel<8>,  { 1776, 682, 180, 40 } },
    { "compSustain",   knob<9>,  { 1084, 548, 130, 130 } },  { "SUSTAIN",  knobLabel<9>,  { 1059, 682, 180, 40 } },
    { "compAttack",    knob<10>, { 1234, 548, 130, 130 } },  { "ATTACK",   knobLabel<10>, { 1209, 682, 180, 40 } },
    { "compLevel",     knob<11>, { 1384, 548, 130, 130 } },  { "LEVEL",    knobLabel<11>, { 1359, 682, 180, 40 } },
    { "compBlend",     knob<12>, { 1534, 548, 130, 130 } },  { "BLEND",    knobLabel<12>, { 1509, 682, 180, 40 } },
    { "cleanLevel",    knob<13>, { 1594, 238, 130, 130 } },  { "VOLUME",   knobLabel<13>, { 1569, 372, 180, 40 } },
    { "outputLabel",   as<juce::Label, Access::outputLabel>, { 1594, 1090, 300, 46 } },
    { "inLabel",       as<juce::Label, Access::inLabel>, { 1594, 1175, 80, 36 } },
    { "inputMeter",    as<LevelMeter, Access::inputMeter>, { 1684, 1180, 290, 26 } },
    { "outLabel",      as<juce::Label, Access::outLabel>, { 1594, 1245, 80, 36 } },
    { "outputMeter",   as<LevelMeter, Access::outputMeter>, { 1684, 1250, 290, 26 } },
    { "statusLabel",   as<juce::Label, Access::statusLabel>, { 1054, 1385, 964, 44 } },
};

// Where a control sits in the window, whichever of the editor's components holds it.
Rect inWindow (Editor& e, juce::Component& c)
{
    // getLocalArea maps the bounds through every grouping component between c and the editor, so a
    // control nested in a panel is compared by its window position, not its position in the panel.
    return e.getLocalArea (&c, c.getLocalBounds());
}

// Linear search; the first row with the name wins. An unknown name throws with the name as
// message, which gtest reports as a failure of the running test.
juce::Component& findPlaced (Editor& e, const char* name)
{
    for (const auto& p : placements)
        if (juce::String (p.name) == name)
            return p.component (e);

    throw std::runtime_error (name);
}
} // namespace

class EditorLayout : public EditorFixture {};

TEST_F (EditorLayout, OpensAtTheDefaultSizeAndResizesOnlyWithinItsLimitsAtItsRatio)
{
    EXPECT_EQ (editor->getWidth(), 1070);
    EXPECT_EQ (editor->getHeight(), 859);
    EXPECT_TRUE (editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The expectation is the float quotient widened to double, so it equals a ratio that was held
    // in float precision; the double quotient 2048.0 / 1646.0 differs in its low bits.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), static_cast<double> (2048.0f / 1646.0f));

    editor->setBoundsConstrained ({ 0, 0, 5000, 5000 });
    // An oversized request is clamped to the maximum, which is the design size itself.
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 2048, 1646));

    // The framework rounds the height that the ratio gives for the minimum width.
    editor->setBoundsConstrained ({ 0, 0, 100, 100 });
    EXPECT_EQ (editor->getWidth(), 800);
    // 800 x 1646 / 2048 is about 642.97, so a tolerance of 1 accepts either 642 or 643.
    EXPECT_NEAR (editor->getHeight(), 800.0 * 1646.0 / 2048.0, 1.0);
}

TEST_F (EditorLayout, AtFullSizeEveryControlSitsOnItsDesignRectangle)
{
    // At the design size the scale is 1 and both offsets 0, so each rectangle must match its table
    // row exactly.
    editor->setSize (2048, 1646);

    for (const auto& p : placements)
        EXPECT_EQ (inWindow (*editor, p.component (*editor)), p.design) << p.name;

    EXPECT_FLOAT_EQ (Access::effectKnobLabel (*editor, 0).getFont().getHeight(), 28.0f);
    EXPECT_FLOAT_EQ (Access::titleLabel (*editor).getFont().getHeight(), 26.0f);
}

TEST_F (EditorLayout, WorkedExamplesToThePixel)
{
    struct Example
    {
        int width, height;
        const char* control;
        Rect expected;
    };

    // At 1070 x 859 the scale is 0.521871 and offsetX 0.604, so the footswitch's x is 418 x
    // 0.521871 + 0.604 = 218.75, shown as 219, and its side 184 x 0.521871 = 96.02, shown as 96.
    // At 1600 x 1000 the scale is 0.60753 and offsetX 177.89, so x = 418 x 0.60753 + 177.89 =
    // 431.84, giving 432.
    const Example examples[] {
        { 1070, 859, "footswitch",  { 219, 659, 96, 96 } },
        { 1070, 859, "volume",      { 62, 176, 86, 86 } },
        { 1070, 859, "presetBox",   { 146, 17, 198, 24 } },
        { 1070, 859, "statusLabel", { 551, 723, 503, 23 } },
        { 1600, 1000, "footswitch", { 432, 767, 112, 112 } },
    };

    for (const auto& e : examples)
    {
        editor->setSize (e.width, e.height);
        EXPECT_EQ (inWindow (*editor, findPlaced (*editor, e.control)), e.expected) << e.control << " at " << e.width << "x" << e.height;
    }

    const auto t = DesignTransform::forSize (1070, 859);
    // Height limits here: 859 / 1646 = 0.521871 is smaller than 1070 / 2048 = 0.522461, and the
    // spare width is split, (1070 - 2048 x 0.521871) / 2 = 0.604.
    EXPECT_FLOAT_EQ (t.scale, 0.521871209f);
    EXPECT_FLOAT_EQ (t.offsetX, 0.603881836f);
    EXPECT_FLOAT_EQ (t.offsetY, 0.0f);
    // Traced: 1054 x 0.521871 + 0.604 = 550.66 gives 551, 140 x 0.521871 = 73.06 gives 73, and
    // 1220 x 0.521871 = 636.68 gives 637.
    EXPECT_EQ (t.designToScreen (1054.0f, 140.0f, 964.0f, 1220.0f), Rect (551, 73, 503, 637)); // the tuner panel

    // The design is centred with equal bands left and right when the window is too wide.
    const auto wide = DesignTransform::forSize (1600, 1000);
    EXPECT_FLOAT_EQ (wide.scale, 1000.0f / 1646.0f);
    // (1600 - 2048 x 1000 / 1646) / 2 = (1600 - 1244.23) / 2 = 177.886; the height fills the
    // window, so offsetY is zero up to float error.
    EXPECT_FLOAT_EQ (wide.offsetX, 177.885803f);
    EXPECT_NEAR (wide.offsetY, 0.0f, 1.0e-3f);
}

TEST_F (EditorLayout, LabelFontsFollowTheScaleWithLowerLimits)
{
    struct FontCase
    {
        int width, height;
        float labelHeight, titleHeight;
    };

    // The label heights are 28 x scale and the title heights 26 x scale: 28 x 0.521871 = 14.6124
    // and 26 x 0.521871 = 13.5687. At 800 x 642 the scale is 642 / 1646 = 0.39004, which gives the
    // title 10.1409 unclamped.
    const FontCase cases[] {
        { 2048, 1646, 28.0f, 26.0f },
        { 1070, 859, 14.6124f, 13.5687f },
        { 800, 642, 11.0f, 10.1409f },    // 28 x scale would be 10.92: the floor holds
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height);
        // r is the knob-label height after its floor, and the other labels are held to fixed
        // factors of it; at 800 x 642 the status label must therefore be 0.9 x 11 = 9.9, not 0.9 x
        // 10.92.
        const auto r = c.labelHeight;
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));

        EXPECT_NEAR (Access::titleLabel (*editor).getFont().getHeight(), c.titleHeight, 1.0e-3);
        EXPECT_TRUE (Access::titleLabel (*editor).getFont().isBold());

        const std::tuple<juce::Label*, float, bool> labels[] {
            { &Access::irInfoLabel (*editor), 0.9f, false },
            { &Access::inLabel (*editor), 1.0f, true },
            { &Access::outLabel (*editor), 1.0f, true },
            { &Access::outputLabel (*editor), 1.05f, true },
            { &Access::effectKnobLabel (*editor, 7), 1.0f, true },
            { &Access::cleanCabLabel (*editor), 0.85f, true },
            { &Access::statusLabel (*editor), 0.9f, false },
        };

        for (const auto& [label, factor, bold] : labels)
        {
            EXPECT_NEAR (label->getFont().getHeight(), r * factor, 1.0e-3) << label->getText();
            EXPECT_EQ (label->getFont().isBold(), bold) << label->getText();
        }
    }

    // These run after the loop, so they check the justification at the last size, 800 x 642.
    EXPECT_EQ (Access::cleanCabLabel (*editor).getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (Access::statusLabel (*editor).getJustificationType(), juce::Justification::centred);
}

TEST_F (EditorLayout, KnobsStaySquareAndNothingLeavesTheWindow)
{
    // setSize bypasses the constrainer, so off-ratio sizes are reachable: 1600 x 1000 leaves bands
    // left and right, 900 x 1400 bands above and below (the scale is 900 / 2048 and offsetY (1400
    // - 1646 x 0.43945) / 2 = 338.3), and 1333 x 1071 gives uneven fractions to round.
    const std::pair<int, int> sizes[] { { 2048, 1646 }, { 1070, 859 }, { 800, 642 }, { 1600, 1000 }, { 900, 1400 }, { 1333, 1071 } };

    for (const auto& [w, h] : sizes)
    {
        editor->setSize (w, h);
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));

        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (Access::pedalKnob (*editor, i).getWidth(), Access::pedalKnob (*editor, i).getHeight());

        for (int i = 0; i < 14; ++i)
            EXPECT_EQ (Access::effectKnob (*editor, i).getWidth(), Access::effectKnob (*editor, i).getHeight());

        EXPECT_EQ (Access::footswitch (*editor).getWidth(), Access::footswitch (*editor).getHeight());

        // Only direct children of the editor are checked here; the controls held inside grouping
        // components are checked against their own parents below.
        for (auto* child : editor->getChildren())
            EXPECT_TRUE (editor->getLocalBounds().contains (child->getBounds()))
                << child->getName() << " " << child->getBounds().toString();

        // Nor the component that groups it, which would cut it.
        for (const auto& p : placements)
        {
            const auto& control = p.component (*editor);
            EXPECT_TRUE (control.getParentComponent()->getLocalBounds().contains (control.getBounds()))
                << p.name << " " << control.getBounds().toString();
        }

        // The design is centred along the axis with room to spare.
        const auto t = DesignTransform::forSize (w, h);
        // The whole design area on screen; equal bands mean its left edge equals the gap after its
        // right edge, and likewise top and bottom.
        const auto design = t.designToScreenFloat (0.0f, 0.0f, 2048.0f, 1646.0f);
        EXPECT_NEAR (design.getX(), static_cast<float> (w) - design.getRight(), 1.0e-3);
        EXPECT_NEAR (design.getY(), static_cast<float> (h) - design.getBottom(), 1.0e-3);
    }
}

// The text of every box and text button shows whole, on one line, at the smallest window, and
// grows with the window so that it fills large boxes as it fills those of the default size.
TEST_F (EditorLayout, BoxAndButtonTextsShowWholeAndScaleWithTheWindow)
{
    struct Size { int width, height; };
    // The sizes run in this order on purpose: 1070 x 859 records the default heights before 2048 x
    // 1646 compares with them. Reversed, operator[] would insert 0 and the growth check would pass
    // for nothing.
    const Size sizes[] { { 800, 643 }, { 1070, 859 }, { 2048, 1646 } };

    const std::pair<const char*, juce::ComboBox& (*) (Editor&)> boxes[] {
        { "inputBox", Access::inputBox }, { "presetBox", Access::presetBox },
        { "cabBox", Access::cabBox }, { "cleanCabBox", Access::cleanCabBox },
    };

    const std::pair<const char*, juce::TextButton& (*) (Editor&)> buttons[] {
        { "<", Access::prevPresetButton }, { ">", Access::nextPresetButton }, { "save", Access::savePresetButton },
        { "delete", Access::deletePresetButton }, { "startup", Access::saveStartupButton }, { "reset", Access::resetButton },
        { "tuner", Access::tunerButton }, { "menu", Access::menuButton }, { "loadIr", Access::loadIrButton },
    };

    // Keyed by control name, filled only at the default size.
    std::map<juce::String, float> heightAtDefault;

    for (const auto& size : sizes)
    {
        editor->setSize (size.width, size.height);
        const auto scale = DesignTransform::forSize (size.width, size.height).scale;
        SCOPED_TRACE (juce::String (size.width) + "x" + juce::String (size.height));

        const auto checkHeight = [&] (const juce::String& name, float fontHeight, float componentHeight)
        {
            if (size.width == 1070)
                heightAtDefault[name] = fontHeight;

            // Not small in a large box: the text grows with the window, and takes a good share of its box.
            if (size.width == 2048)
            {
                // The growth check: at 2048 x 1646 the font must be at least 95% of its default
                // height times 1 / 0.521871, about 1.916, the ratio of the two scales.
                EXPECT_GE (fontHeight, 0.95f * heightAtDefault[name] * scale / DesignTransform::forSize (1070, 859).scale) << name;
                EXPECT_GE (fontHeight, 0.45f * componentHeight) << name;
            }
        };

        for (const auto& [name, get] : boxes)
        {
            auto& box = get (*editor);
            // The first child of a ComboBox is the label that draws its text; the cast and
            // assertion stop the test for that size if that is not so.
            auto* text = dynamic_cast<juce::Label*> (box.getChildComponent (0));
            ASSERT_NE (text, nullptr) << name;
            const auto font = text->getFont();

            // Every text the box can show must fit: the placeholder shown with nothing selected
            // and each item, read by index.
            juce::StringArray items { box.getTextWhenNothingSelected() };

            for (int i = 0; i < box.getNumItems(); ++i)
                items.add (box.getItemText (i));

            for (const auto& item : items)
                EXPECT_LE (font.getStringWidthFloat (item), static_cast<float> (text->getWidth())) << name << ": " << item;

            EXPECT_LE (font.getHeight(), static_cast<float> (text->getHeight())) << name;
            EXPECT_LE (text->getRight(), box.getWidth()) << name;
            checkHeight (name, font.getHeight(), static_cast<float> (box.getHeight()));
        }

        for (const auto& [name, get] : buttons)
        {
            auto& button = get (*editor);
            // The font is asked from the button's own look and feel at its current height, the
            // same call that picks the font the button paints with.
            const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());

            // The indents the framework leaves on each side of a text button's text.
            const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
            // For example, a button 26 wide and 24 high with a font height of 15 gets fontHeight
            // 9, an indent of min (9, 2 + 24 / 4) = 8, and room for 26 - 16 = 10 pixels of text.
            const auto indent = juce::jmin (fontHeight, 2 + juce::jmin (button.getHeight(), button.getWidth()) / 4);
            const auto room = static_cast<float> (button.getWidth() - 2 * indent);

            EXPECT_LE (font.getStringWidthFloat (button.getButtonText()), room) << name;
            checkHeight (name, font.getHeight(), static_cast<float> (button.getHeight()));
        }
    }
}
