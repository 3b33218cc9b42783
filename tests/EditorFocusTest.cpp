#include "tests/EditorFixture.h"

namespace
{
using Access = VarnokAudioProcessorEditorTestAccess;
using Editor = VarnokAudioProcessorEditor;

struct Stop
{
    const char* name;
    juce::Component& (*control) (Editor&);
};

template <typename T, T& (*get) (Editor&)> juce::Component& as (Editor& e) { return get (e); }

// Top to bottom, left to right across the window, whichever component groups the controls:
// the two switches at the top of the CAB and CLEAN panels come before the boxes under them.
const Stop tabOrder[] {
    { "inputBox",      as<juce::ComboBox, Access::inputBox> },
    { "<",             as<juce::TextButton, Access::prevPresetButton> },
    { "presetBox",     as<juce::ComboBox, Access::presetBox> },
    { ">",             as<juce::TextButton, Access::nextPresetButton> },
    { "save",          as<juce::TextButton, Access::savePresetButton> },
    { "delete",        as<juce::TextButton, Access::deletePresetButton> },
    { "startup",       as<juce::TextButton, Access::saveStartupButton> },
    { "reset",         as<juce::TextButton, Access::resetButton> },
    { "tuner",         as<juce::TextButton, Access::tunerButton> },
    { "menu",          as<juce::TextButton, Access::menuButton> },
    { "cabToggle",     as<juce::ToggleButton, Access::cabToggle> },
    { "cleanToggle",   as<juce::ToggleButton, Access::cleanToggle> },
    { "cabBox",        as<juce::ComboBox, Access::cabBox> },
    { "cleanCabBox",   as<juce::ComboBox, Access::cleanCabBox> },
    { "loadIr",        as<juce::TextButton, Access::loadIrButton> },
    { "compToggle",    as<juce::ToggleButton, Access::compToggle> },
    { "doublerToggle", as<juce::ToggleButton, Access::doublerToggle> },
    { "chorusToggle",  as<juce::ToggleButton, Access::chorusToggle> },
    { "reverbToggle",  as<juce::ToggleButton, Access::reverbToggle> },
    { "delayToggle",   as<juce::ToggleButton, Access::delayToggle> },
    { "footswitch",    as<FootswitchButton, Access::footswitch> },
};

juce::String nameOf (Editor& e, juce::Component* c)
{
    for (const auto& stop : tabOrder)
        if (&stop.control (e) == c)
            return stop.name;

    return c == nullptr ? "nothing" : "an unlisted " + juce::String (typeid (*c).name());
}
} // namespace

class EditorFocus : public EditorFixture {};

// Tab and shift-Tab ask the focused control's traverser for the next one, as the framework does.
TEST_F (EditorFocus, TabAndShiftTabGoThroughTheControlsRowByRow)
{
    for (const auto& [w, h] : { std::pair { 1070, 859 }, std::pair { 2048, 1646 }, std::pair { 800, 642 } })
    {
        editor->setSize (w, h);
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));

        EXPECT_EQ (nameOf (*editor, editor->createKeyboardFocusTraverser()->getDefaultComponent (editor)), tabOrder[0].name);

        const auto n = std::size (tabOrder);

        for (size_t i = 0; i < n; ++i)
        {
            auto& here = tabOrder[i].control (*editor);
            const auto traverser = here.createKeyboardFocusTraverser();
            EXPECT_EQ (nameOf (*editor, traverser->getNextComponent (&here)), i + 1 < n ? tabOrder[i + 1].name : "nothing")
                << "after " << tabOrder[i].name;
            EXPECT_EQ (nameOf (*editor, traverser->getPreviousComponent (&here)), i > 0 ? tabOrder[i - 1].name : "nothing")
                << "before " << tabOrder[i].name;
        }
    }
}

// The components that group the controls take no clicks themselves: the top bar covers the
// whole window, so one that did would take every click meant for what lies under it.
TEST_F (EditorFocus, ClicksBetweenGroupedControlsReachWhatLiesUnder)
{
    editor->setSize (2048, 1646);
    editor->setVisible (true);

    for (int i = 0; i < 7; ++i)
    {
        auto& knob = Access::pedalKnob (*editor, i);
        EXPECT_EQ (editor->getComponentAt (knob.getBounds().getCentre()), &knob) << i;
    }

    EXPECT_EQ (editor->getComponentAt (juce::Point<int> (1500, 260)), editor) << "beside the cabinet box";
    EXPECT_EQ (editor->getComponentAt (juce::Point<int> (1100, 1460)), editor) << "under the status line";
    EXPECT_EQ (editor->getComponentAt (juce::Point<int> (215, 50)), editor) << "between the input box and \"<\"";

    auto& status = Access::statusLabel (*editor);
    EXPECT_EQ (editor->getComponentAt (editor->getLocalPoint (&status, status.getLocalBounds().getCentre())), &status);
}
