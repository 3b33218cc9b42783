/*
 * Checks that each editor knob, switch and choice box follows its parameter and sets it. Each case
 * table pairs a parameter id with a function that reaches the control through the test access
 * struct. expected() supplies that parameter's range and default from expectedParameters. Each
 * test sets the parameter through the fixture and checks the control, then moves the control and
 * reads the raw parameter value back.
 */
#include "tests/EditorFixture.h"
#include "tests/ExpectedParameters.h"

#include <cstring>

namespace
{
using Access = VarnokAudioProcessorEditorTestAccess;

// A linear search by id. It throws runtime_error carrying the id when no row matches, so a
// mistyped id in a case table fails the test rather than reading a wrong row.
const ExpectedParameter& expected (const char* id)
{
    for (const auto& row : expectedParameters)
        if (std::strcmp (row.id, id) == 0)
            return row;

    throw std::runtime_error (id);
}

// One row per slider parameter. The knob function finds the slider in a given editor.
struct KnobCase
{
    const char* id;
    juce::Slider& (*knob) (VarnokAudioProcessorEditor&);
    float target;               // a legal value away from the default
    // The value that both a double-click and an alt-click must restore. In every row it equals the
    // number shown in defaultBubble.
    float doubleClickValue;
    const char* defaultBubble;  // the value bubble at the parameter's default
};

// Templating on the index turns each accessor into a plain function, so the tables can store
// pedal<0> and its siblings as function pointers.
template <int Index> juce::Slider& pedal (VarnokAudioProcessorEditor& e)  { return Access::pedalKnob (e, Index); }
template <int Index> juce::Slider& effect (VarnokAudioProcessorEditor& e) { return Access::effectKnob (e, Index); }

// Targets sit off the round steps (8.25, 33.3) and inside each range, so the checks to within 1e-3
// show the exact value was carried across.
const KnobCase knobCases[] {
    { "volume",        pedal<0>,   -12.5f,    0.0f, "0.0 dB" },
    { "gain",          pedal<1>,     8.25f,   6.0f, "6.00" },
    { "bass",          pedal<2>,     2.5f,    5.0f, "5.00" },
    { "mid",           pedal<3>,     7.75f,   5.0f, "5.00" },
    { "treble",        pedal<4>,     1.25f,   5.0f, "5.00" },
    { "presence",      pedal<5>,     9.5f,    5.0f, "5.00" },
    { "gate",          pedal<6>,   -45.5f,  -70.0f, "-70.0 dB" },
    { "chorusRate",    effect<0>,    3.2f,    0.8f, "0.80 Hz" },
    { "chorusDepth",   effect<1>,    1.5f,    5.0f, "5.00" },
    { "chorusMix",     effect<2>,   33.3f,   60.0f, "60.0 %" },
    { "reverbMix",     effect<3>,   80.0f,   25.0f, "25.0 %" },
    { "reverbDecay",   effect<4>,    9.0f,    4.0f, "4.00" },
    { "delayMix",      effect<5>,   50.0f,   25.0f, "25.0 %" },
    { "delayTime",     effect<6>,  750.0f,  400.0f, "400 ms" },
    { "delayFeedback", effect<7>,   70.0f,   35.0f, "35.0 %" },
    { "doublerWidth",  effect<8>,   12.0f,   85.0f, "85.0 %" },
    { "compSustain",   effect<9>,    8.0f,    5.0f, "5.00" },
    { "compAttack",    effect<10>,  30.0f,    8.0f, "8.0 ms" },
    { "compLevel",     effect<11>,  -6.0f,    0.0f, "0.0 dB" },
    { "compBlend",     effect<12>,  40.0f,   75.0f, "75.0 %" },
    { "cleanLevel",    effect<13>,  12.0f,    0.0f, "0.0 dB" },
};

struct ButtonCase
{
    const char* id;
    juce::Button& (*button) (VarnokAudioProcessorEditor&);
};

// Capture-free lambdas convert to the function-pointer type of ButtonCase::button.
const ButtonCase buttonCases[] {
    { "bypass",    [] (VarnokAudioProcessorEditor& e) -> juce::Button& { return Access::footswitch (e); } },
    { "cab",       [] (VarnokAudioProcessorEditor& e) -> juce::Button& { return Access::cabToggle (e); } },
    { "chorusOn",  [] (VarnokAudioProcessorEditor& e) -> juce::Button& { return Access::chorusToggle (e); } },
    { "doublerOn", [] (VarnokAudioProcessorEditor& e) -> juce::Button& { return Access::doublerToggle (e); } },
    { "reverbOn",  [] (VarnokAudioProcessorEditor& e) -> juce::Button& { return Access::reverbToggle (e); } },
    { "delayOn",   [] (VarnokAudioProcessorEditor& e) -> juce::Button& { return Access::delayToggle (e); } },
    { "compOn",    [] (VarnokAudioProcessorEditor& e) -> juce::Button& { return Access::compToggle (e); } },
    { "cleanOn",   [] (VarnokAudioProcessorEditor& e) -> juce::Button& { return Access::cleanToggle (e); } },
};

struct ComboCase
{
    const char* id;
    juce::ComboBox& (*box) (VarnokAudioProcessorEditor&);
};

// These accessors already have the right signature, so they are stored directly.
const ComboCase comboCases[] {
    { "input",         Access::inputBox },
    { "cabModel",      Access::cabBox },
    { "cleanCabModel", Access::cleanCabBox },
};

// Sends a down and an up at the centre, in the component's local coordinates, straight to its
// mouse handlers. Nothing passes through the window system.
void clickWithMouse (juce::Component& c)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (makeMouseEvent (c, centre));
    c.mouseUp (makeMouseEvent (c, centre));
}
} // namespace

// An empty subclass, so these tests get their own suite name.
class EditorBinding : public EditorFixture {};

TEST_F (EditorBinding, EveryKnobFollowsAndSetsItsParameter)
{
    for (const auto& c : knobCases)
    {
        SCOPED_TRACE (c.id);
        auto& knob = c.knob (*editor);
        const auto& row = expected (c.id);

        EXPECT_DOUBLE_EQ (knob.getMinimum(), row.start);
        EXPECT_DOUBLE_EQ (knob.getMaximum(), row.end);
        EXPECT_NEAR (knob.getValue(), row.defaultValue, 1.0e-4);

        // The value bubble shows the parameter's own text and the suffix.
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), c.defaultBubble);

        // Parameter to knob. The next steps test the reverse, knob to parameter, with
        // sendNotificationSync so the change lands before rawValue is read.
        setParameter (c.id, c.target);
        EXPECT_NEAR (knob.getValue(), c.target, 1.0e-3);

        knob.setValue (row.defaultValue, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (c.id), row.defaultValue, 1.0e-4);
        knob.setValue (c.target, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (c.id), c.target, 1.0e-3);
    }
}

TEST_F (EditorBinding, DoubleClickAndAltClickReturnAKnobToItsValue)
{
    for (const auto& c : knobCases)
    {
        SCOPED_TRACE (c.id);
        auto& knob = c.knob (*editor);
        const auto centre = knob.getLocalBounds().getCentre().toFloat();

        setParameter (c.id, c.target);
        // A click count of 2 makes the event a double-click.
        knob.mouseDoubleClick (makeMouseEvent (knob, centre, 2));
        EXPECT_NEAR (rawValue (c.id), c.doubleClickValue, 1.0e-4);

        setParameter (c.id, c.target);
        // The left button with alt held, as a real alt-click would report it.
        const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        knob.mouseDown (makeMouseEvent (knob, centre, 1, alt));
        knob.mouseUp (makeMouseEvent (knob, centre, 1, alt));
        EXPECT_NEAR (rawValue (c.id), c.doubleClickValue, 1.0e-4);
    }
}

TEST_F (EditorBinding, EverySwitchFollowsAndSetsItsParameter)
{
    for (const auto& c : buttonCases)
    {
        SCOPED_TRACE (c.id);
        auto& button = c.button (*editor);
        // A default above 0.5 counts as on; for example, a default of 1 means the switch starts
        // on.
        const auto initial = expected (c.id).defaultValue > 0.5f;
        EXPECT_EQ (button.getToggleState(), initial);

        // The parameter is flipped first, so the first click must bring both back to the default
        // state.
        setParameter (c.id, initial ? 0.0f : 1.0f);
        EXPECT_EQ (button.getToggleState(), ! initial);

        // A click toggles the switch and the parameter with it.
        clickWithMouse (button);
        EXPECT_EQ (button.getToggleState(), initial);
        EXPECT_EQ (rawValue (c.id), initial ? 1.0f : 0.0f);

        clickWithMouse (button);
        EXPECT_EQ (rawValue (c.id), initial ? 0.0f : 1.0f);
    }
}

TEST_F (EditorBinding, EveryChoiceBoxFollowsAndSetsItsParameter)
{
    const juce::StringArray cabNames = VarnokAudioProcessor::getCabNames();

    for (const auto& c : comboCases)
    {
        SCOPED_TRACE (c.id);
        auto& box = c.box (*editor);
        const auto& row = expected (c.id);
        // A choice parameter's end is its last index, so the item count is end + 1. Box ids are
        // index + 1, because a ComboBox id of 0 means nothing is selected.
        const auto numItems = static_cast<int> (row.end) + 1;

        ASSERT_EQ (box.getNumItems(), numItems);
        EXPECT_EQ (box.getSelectedId(), static_cast<int> (row.defaultValue) + 1);

        // Only the input box has two items, named "Input 1" and "Input 2". The cab boxes list
        // getCabNames in order.
        for (int i = 0; i < numItems; ++i)
            EXPECT_EQ (box.getItemText (i), numItems == 2 ? juce::String ("Input ") + juce::String (i + 1) : cabNames[i]);

        setParameter (c.id, static_cast<float> (numItems - 1));
        EXPECT_EQ (box.getSelectedId(), numItems);
        EXPECT_EQ (box.getText(), box.getItemText (numItems - 1));

        // Id 1 is index 0, so the raw value must fall to 0.
        box.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (rawValue (c.id), 0.0f);
    }

    // The twelfth item, at index 11 of the cab box.
    EXPECT_EQ (Access::cabBox (*editor).getItemText (11), "External IR");
}
