/*
 * Drives the editor's preset box and its previous and next buttons against the fixture's factory
 * and user presets, checking the menu's layout, the selection, the status line and the parameters
 * each load applies. Box item IDs are list indices plus one, so ID 0 means nothing is selected. A
 * user preset file deleted behind the list makes loads fail without changing the current preset,
 * the parameters or the selection.
 */
#include "tests/UserPresetsFixture.h"

namespace
{
// The box's menu as the user sees it: "# heading" lines and "id name" lines.
juce::StringArray boxLines (juce::ComboBox& box)
{
    juce::StringArray lines;

    // Walks the menu flat, section headers included, so each heading appears in its place among
    // the items.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        lines.add (item.isSectionHeader ? "# " + item.text : juce::String (item.itemID) + " " + item.text);
    }

    return lines;
}
} // namespace

using PresetBrowser = UserPresetsFixture;

TEST_F (PresetBrowser, TheBoxListsFactoryThenUserPresetsUnderTheirHeadings)
{
    juce::StringArray expected { "# Factory presets" };

    for (int i = 0; i < numFactory; ++i)
        expected.add (juce::String (i + 1) + " " + processor.presets[i].name);

    // User entries continue the IDs after the factory ones, under their own heading.
    expected.addArray ({ "# My presets", "16 Riff 1", "17 riff 2", "18 Riff 10" });

    EXPECT_EQ (boxLines (presetBox()), expected);
    // Nothing is current at first, so the box shows its placeholder text.
    EXPECT_EQ (presetBox().getSelectedId(), 0);
    EXPECT_EQ (presetBox().getTextWhenNothingSelected(), "Presets");

    // A window opened later shows the preset in use.
    ASSERT_TRUE (processor.loadPreset (16));
    closeEditor();
    editor = dynamic_cast<VarnokAudioProcessorEditor*> (processor.createEditorIfNeeded());
    EXPECT_EQ (presetBox().getSelectedId(), 17);
    EXPECT_EQ (presetBox().getText(), "riff 2");

    // Without user presets there is no second heading.
    for (const auto& preset : userPresets)
        ASSERT_TRUE (presetFile (preset.name).deleteFile());

    processor.rescanPresets();
    // After rescanning without the user files, the current index is cleared so the reopened box
    // has nothing selected.
    processor.currentPresetIndex = -1;
    closeEditor();
    editor = dynamic_cast<VarnokAudioProcessorEditor*> (processor.createEditorIfNeeded());
    const auto lines = boxLines (presetBox());
    // Only the factory heading and the numFactory factory entries remain.
    EXPECT_EQ (lines.size(), numFactory + 1);
    EXPECT_EQ (lines.indexOf ("# My presets"), -1);
}

TEST_F (PresetBrowser, PreviousAndNextStepThroughTheListAndWrapAround)
{
    struct Case { int start; bool next; int expected; };
    const Case cases[] {
        { -1, true, 0 },                           // nothing current: the first entry
        { -1, false, numPresets - 2 },             // nothing current: the one before the last
        { 0, false, numPresets - 1 },              // wraps to the last
        { 0, true, 1 },
        { numFactory - 1, true, numFactory },      // from the factory presets into the user's
        { numFactory, false, numFactory - 1 },
        { numPresets - 1, true, 0 },               // wraps to the first
        { numPresets - 1, false, numPresets - 2 },
    };

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.next ? ">" : "<") + " from " + juce::String (c.start);

        if (c.start >= 0)
        {
            ASSERT_TRUE (processor.loadPreset (c.start)) << label;
        }
        else
        {
            processor.currentPresetIndex = -1;
        }

        // The gain is moved to 0.37 before every press, so a gain that differs afterwards shows
        // the preset was applied.
        setParameter ("gain", 0.37f);
        (c.next ? Access::nextPresetButton (*editor) : Access::prevPresetButton (*editor)).onClick();

        const auto& entry = processor.presets[c.expected];
        EXPECT_EQ (processor.currentPresetIndex, c.expected) << label;
        EXPECT_EQ (presetBox().getSelectedId(), c.expected + 1) << label;
        EXPECT_EQ (status(), "Preset loaded: " + entry.name) << label;

        // User presets carry a known gain to compare exactly; a factory preset only has to move
        // the gain away from 0.37.
        const auto expectedGain = entry.isFactory ? -1.0f : userPresets[c.expected - numFactory].gain;

        if (expectedGain >= 0.0f)
        {
            EXPECT_FLOAT_EQ (rawValue ("gain"), expectedGain) << label;
        }
        else
        {
            EXPECT_NE (rawValue ("gain"), 0.37f) << label << ": the preset's setting is applied";
        }
    }
}

TEST_F (PresetBrowser, ChoosingInTheBoxLoadsThatEntry)
{
    setParameter ("input", 1.0f);
    // ID 18 is index 17, the "Riff 10" user preset: its gain of 10 is applied while the input
    // keeps its value of 1.
    presetBox().setSelectedId (18, juce::sendNotificationSync);

    EXPECT_EQ (processor.currentPresetIndex, 17);
    EXPECT_FLOAT_EQ (rawValue ("gain"), 10.0f);
    EXPECT_FLOAT_EQ (rawValue ("input"), 1.0f) << "the guitar input stays";
    EXPECT_EQ (status(), "Preset loaded: Riff 10");
}

TEST_F (PresetBrowser, APresetFileDeletedBehindTheListsBackCannotBeLoaded)
{
    // "riff 2" sits at index numFactory + 1, between the two cases' starting entries.
    ASSERT_TRUE (presetFile ("riff 2").deleteFile());

    // "<" or ">" onto the missing entry fails and changes nothing; pressed again, it steps past
    // that entry instead of trying it once more.
    struct Case
    {
        const char* button;
        juce::TextButton& (*press) (VarnokAudioProcessorEditor&);
        int from, landsOn;
    };

    const Case cases[] {
        { ">", Access::nextPresetButton, numFactory, numFactory + 2 },
        { "<", Access::prevPresetButton, numFactory + 2, numFactory },
    };

    for (const auto& c : cases)
    {
        // Choosing through the box with a synchronous notification loads the starting entry before
        // the button is pressed.
        presetBox().setSelectedId (c.from + 1, juce::sendNotificationSync);
        ASSERT_EQ (processor.currentPresetIndex, c.from) << c.button;
        setParameter ("gain", 4.0f);

        c.press (*editor).onClick();
        EXPECT_EQ (status(), "Could not load this preset.") << c.button;
        EXPECT_EQ (processor.currentPresetIndex, c.from) << c.button;
        EXPECT_EQ (presetBox().getSelectedId(), c.from + 1) << c.button;
        EXPECT_FLOAT_EQ (rawValue ("gain"), 4.0f) << c.button << ": nothing applied";

        // The second press steps past the entry that failed and lands two places from the start.
        c.press (*editor).onClick();
        EXPECT_EQ (processor.currentPresetIndex, c.landsOn) << c.button;
        EXPECT_EQ (presetBox().getSelectedId(), c.landsOn + 1) << c.button;
        EXPECT_EQ (status(), "Preset loaded: " + processor.presets[c.landsOn].name) << c.button;
    }

    // Chosen in the box, the entry stays shown while the preset in use stays the one before.
    presetBox().setSelectedId (numFactory + 2, juce::sendNotificationSync);
    // The deleted entry is numFactory + 1, shown as ID numFactory + 2; the box keeps showing it
    // while the preset in use stays at numFactory.
    EXPECT_EQ (status(), "Could not load this preset.");
    EXPECT_EQ (processor.currentPresetIndex, numFactory);
    EXPECT_EQ (presetBox().getSelectedId(), numFactory + 2);
}
