/*
 * Drives the editor's save, delete and reset dialogs, its impulse-response chooser and its menus
 * on a real desktop window, without a window manager or real input: each step triggers a button or
 * calls a dialog's key handler, then pumps the message loop so the click, the dialog it opens and
 * the answer's callback all run before the test looks. The fixture puts the editor on the desktop
 * and writes a marker into its status line, so a test can tell whether an action wrote a status at
 * all. A test reads what happened from the currently modal component, the status text, the preset
 * files and the processor. TearDown closes the editor and then dismisses any dialog a failed test
 * left open, so the next test starts with none.
 */
#include "tests/SettingsFixture.h"
#include "tests/TestWaveFile.h"
#include "tests/UserPresetsFixture.h"

#include <functional>
#include <memory>

// The preset, reset and impulse-response dialogs as the user answers them: the test presses
// the dialogs' own buttons and keys and lets the message loop deliver the answers. They need a
// display: CTest runs these on a virtual display of their own (EditorDialogs.OnAVirtualDisplay);
// without one they are skipped.
namespace
{
// True only when JUCE reports a primary display; SetUp skips every test otherwise, because nothing
// can be put on the desktop.
bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Runs the message loop for a while, then until everything posted so far has been handled, and
// what that posted in turn (a click, the dialog it opens, the answer's callback): on a busy
// machine the stretch of time alone may end before the loop had its turn.
void pumpMessages (int milliseconds = 80)
{
    // First a fixed stretch of loop time, which is enough on an idle machine.
    auto* messageManager = juce::MessageManager::getInstance();
    messageManager->runDispatchLoopUntil (milliseconds);

    // Each round posts a marker callback and runs the loop in 5 ms slices until the marker has
    // run, so messages queued ahead of it have had their turn; later rounds catch what those
    // handlers posted in turn, as click, then dialog, then answer callback.
    for (int round = 0; round < 3; ++round)
    {
        // Shared so that the flag outlives this call: if a round gives up before the marker runs,
        // the queued lambda still holds the flag it will write.
        auto handled = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([handled] { *handled = true; });
        // A 20 s cap per round makes a stuck loop end the wait instead of hanging the test; three
        // rounds bound the whole pump to about a minute plus the first stretch.
        const auto giveUp = juce::Time::getMillisecondCounter() + 20000;

        while (! *handled && juce::Time::getMillisecondCounter() < giveUp)
            messageManager->runDispatchLoopUntil (5);
    }
}

// Depth-first search that checks each child before that child's descendants and returns the first
// match, or nullptr when nothing under the parent matches; the parent itself is never tested.
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent, const std::function<bool (ComponentType&)>& matches)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child); c != nullptr && matches (*c))
            return c;

        if (auto* deeper = findChild (*child, matches))
            return deeper;
    }

    return nullptr;
}

// Exact match on the button text; when two buttons share a text, the one found first in
// depth-first order is returned.
juce::Button* buttonNamed (juce::Component& parent, const juce::String& text)
{
    return findChild<juce::Button> (parent, [&text] (juce::Button& b) { return b.getButtonText() == text; });
}

// Null when no dialog is open, which is how tests see that a dialog closed or never opened.
juce::Component* modalComponent()
{
    return juce::Component::getCurrentlyModalComponent();
}

// Written into the status line before an action; a status still equal to it afterwards means the
// action reported nothing.
const juce::String untouched = "(untouched)";
} // namespace

// Fixture for dialogs answered through their own buttons and key handlers, with a visible editor
// on the desktop and the status marker set before each test.
class EditorDialogsOnScreen : public UserPresetsFixture
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP here ends SetUp and the test body never runs.
        if (! haveDisplay())
            GTEST_SKIP() << "needs a display";

        // No window flags are asked for; the editor only needs a desktop peer so that dialogs and
        // menus can appear over it.
        editor->addToDesktop (0);
        editor->setVisible (true);
        Access::statusLabel (*editor).setText (untouched, juce::dontSendNotification);
    }

    void TearDown() override
    {
        // A test that failed half-way leaves no dialog to the next one.
        closeEditor();

        // Dialogs are dismissed one at a time, with a short pump after each so that the one
        // dismissed is gone before the next modal component is read; a dialog opened from another
        // is handled in the next pass.
        while (auto* leftover = modalComponent())
        {
            leftover->exitModalState (0);
            pumpMessages (20);
        }
    }

    // Clicks a button of the window as the user does and returns the dialog it opened, if any.
    juce::AlertWindow* clickForDialog (juce::Button& button)
    {
        // JUCE delivers triggerClick through the message queue, so nothing has happened until the
        // loop is pumped.
        button.triggerClick();
        pumpMessages();
        // Null when the click opened no alert, as when Delete only writes a status, or when it
        // opened another kind of modal component.
        return dynamic_cast<juce::AlertWindow*> (modalComponent());
    }

    // Presses a button of a dialog and lets the answer arrive.
    static void press (juce::AlertWindow& dialog, const juce::String& buttonText)
    {
        auto* button = buttonNamed (dialog, buttonText);
        // A failed ASSERT here only returns from press; the calling test carries on and fails on
        // its own later checks.
        ASSERT_NE (button, nullptr) << buttonText;
        button->triggerClick();
        pumpMessages();
    }

    static void pressKey (juce::AlertWindow& dialog, int keyCode)
    {
        // Calling the handler directly needs no keyboard focus, and virtual dispatch still reaches
        // the dialog's own keyPressed.
        static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (keyCode));
        pumpMessages();
    }

    juce::AlertWindow* openSaveDialog() { return clickForDialog (Access::savePresetButton (*editor)); }
    juce::AlertWindow* openDeleteQuestion() { return clickForDialog (Access::deletePresetButton (*editor)); }
    juce::AlertWindow* openResetQuestion() { return clickForDialog (Access::resetButton (*editor)); }

    // Returns -1 when the file is missing, cannot be parsed or has no gain parameter, which no
    // test value matches since every gain set here is positive.
    static float savedGain (const juce::File& file)
    {
        const auto xml = juce::parseXML (file);

        if (xml != nullptr)
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == "gain")
                    return static_cast<float> (param->getDoubleAttribute ("value"));

        return -1.0f;
    }
};

TEST_F (EditorDialogsOnScreen, SaveAsksForANameAndSelectsTheSavedPreset)
{
    auto* dialog = openSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset");
    EXPECT_TRUE (dialog->getDescription().contains ("Name of your preset:"));
    ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "") << "no user preset is current";

    setParameter ("gain", 3.3f);
    // Padded with spaces so the checks below show the name is trimmed before it becomes the file
    // name, status and list entry.
    dialog->getTextEditor ("name")->setText ("  Crunch Lead  ");
    press (*dialog, "Save");

    EXPECT_EQ (modalComponent(), nullptr) << "the dialog is gone";
    EXPECT_EQ (status(), "Preset saved: Crunch Lead");
    EXPECT_NEAR (savedGain (presetFile ("Crunch Lead")), 3.3f, 1.0e-4f);
    ASSERT_TRUE (juce::isPositiveAndBelow (processor.currentPresetIndex, processor.presets.size()));
    EXPECT_EQ (processor.presets[processor.currentPresetIndex].name, "Crunch Lead");
    EXPECT_EQ (presetBox().getText(), "Crunch Lead");
    // One entry more than the fixture's list: the new user preset.
    EXPECT_EQ (presetBox().getNumItems(), numPresets + 1);

    // The current user preset's name comes first; Return saves over it without a question.
    setParameter ("gain", 8.8f);
    dialog = openSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Crunch Lead");
    // Return takes the default button, and since the name is the current user preset's own, it
    // saves over it with no further question.
    pressKey (*dialog, juce::KeyPress::returnKey);

    EXPECT_EQ (modalComponent(), nullptr);
    EXPECT_EQ (status(), "Preset saved: Crunch Lead");
    EXPECT_NEAR (savedGain (presetFile ("Crunch Lead")), 8.8f, 1.0e-4f);
    EXPECT_EQ (presetBox().getNumItems(), numPresets + 1);
    EXPECT_EQ (presetBox().getText(), "Crunch Lead");

    // A factory preset current: the field starts empty.
    ASSERT_TRUE (processor.loadPreset (3));
    dialog = openSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "");
    press (*dialog, "Cancel");
}

TEST_F (EditorDialogsOnScreen, SaveAnswersAndTheirOutcomes)
{
    enum class Answer { saveButton, returnKey, cancelButton, escapeKey };
    const char* const hiddenNameRefused = "A preset name cannot begin with a dot: the file would be hidden.";

    struct Case
    {
        const char* typed;
        Answer answer;
        const char* expectedStatus;     // nullptr: the status stays as it was
        const char* expectedFile;       // the preset file that now holds the gain, if any
    };

    // Gains rise by 0.5 per row from 1.0, so "AB test" must hold 2.0 and "Riff 11" 4.5; the two
    // "riff 2" rows run at 3.5 and 4.0, so a write would move that file off the 2.0 checked at the
    // end.
    const Case cases[] {
        { "   ", Answer::saveButton, "Please enter a name.", nullptr },
        { "<>|?*", Answer::saveButton, "Could not save the preset.", nullptr },
        { "A/B: test?", Answer::saveButton, "Preset saved: AB test", "AB test" },       // named as listed
        { ".hidden", Answer::saveButton, hiddenNameRefused, nullptr },
        { " /.x ", Answer::returnKey, hiddenNameRefused, nullptr },                     // stored as ".x"
        { "riff 2", Answer::cancelButton, nullptr, nullptr },
        { "riff 2", Answer::escapeKey, nullptr, nullptr },
        { "Riff 11", Answer::returnKey, "Preset saved: Riff 11", "Riff 11" },
    };

    auto gain = 0.5f;

    for (const auto& c : cases)
    {
        gain += 0.5f;
        setParameter ("gain", gain);
        Access::statusLabel (*editor).setText (untouched, juce::dontSendNotification);
        // Folder and list sizes taken before the answer show that a refused or cancelled save adds
        // no file and no entry.
        const auto filesBefore = VarnokAudioProcessor::getUserPresetFolder().findChildFiles (juce::File::findFiles, false);
        const auto listBefore = processor.presets.size();

        auto* dialog = openSaveDialog();
        ASSERT_NE (dialog, nullptr) << c.typed;
        dialog->getTextEditor ("name")->setText (c.typed);

        switch (c.answer)
        {
            case Answer::saveButton:   press (*dialog, "Save"); break;
            case Answer::cancelButton: press (*dialog, "Cancel"); break;
            case Answer::returnKey:    pressKey (*dialog, juce::KeyPress::returnKey); break;
            case Answer::escapeKey:    pressKey (*dialog, juce::KeyPress::escapeKey); break;
        }

        EXPECT_EQ (modalComponent(), nullptr) << c.typed;
        EXPECT_EQ (status(), c.expectedStatus != nullptr ? juce::String (c.expectedStatus) : untouched) << c.typed;

        const auto filesAfter = VarnokAudioProcessor::getUserPresetFolder().findChildFiles (juce::File::findFiles, false);

        if (c.expectedFile != nullptr)
        {
            EXPECT_NEAR (savedGain (presetFile (c.expectedFile)), gain, 1.0e-4f) << c.typed;
            EXPECT_EQ (presetBox().getText(), c.expectedFile) << c.typed;
            // The current preset is the entry whose file was just written, not only one with the
            // same name.
            EXPECT_EQ (processor.presets[processor.currentPresetIndex].filePath, presetFile (c.expectedFile)) << c.typed;
        }
        else
        {
            EXPECT_EQ (filesAfter.size(), filesBefore.size()) << c.typed;
            EXPECT_EQ (processor.presets.size(), listBefore) << c.typed;
        }

        // In every row the box mirrors the processor's list item for item.
        EXPECT_EQ (presetBox().getNumItems(), processor.presets.size()) << c.typed;
    }

    for (const auto* name : { "Riff 11", "AB test" })
        EXPECT_TRUE (presetFile (name).existsAsFile()) << name;

    // The ".*" wildcard finds hidden files; neither ".hidden" nor " /.x " may leave one behind.
    EXPECT_EQ (VarnokAudioProcessor::getUserPresetFolder().findChildFiles (juce::File::findFiles, false, ".*").size(), 0)
        << "no hidden preset file";

    EXPECT_NEAR (savedGain (presetFile ("riff 2")), 2.0f, 1.0e-4f) << "cancelled twice: never written";
}

TEST_F (EditorDialogsOnScreen, DeleteAsksFirstAndOnlyForAUserPreset)
{
    // No preset current, or a factory one: no question, and a word on why.
    const char* const chooseOne = "Choose one of your presets to delete.";
    const char* const notFactory = "Factory presets cannot be deleted.";
    // Index -1 loads nothing, so the fixture's own starting state is checked; 0 and numFactory - 1
    // are the first and last factory presets.
    const std::pair<int, const char*> cases[] { { -1, chooseOne }, { 0, notFactory }, { numFactory - 1, notFactory } };

    for (const auto& [index, expectedStatus] : cases)
    {
        if (index >= 0)
        {
            ASSERT_TRUE (processor.loadPreset (index));
        }

        Access::statusLabel (*editor).setText (untouched, juce::dontSendNotification);
        EXPECT_EQ (openDeleteQuestion(), nullptr) << index;
        EXPECT_EQ (status(), expectedStatus) << index;
    }

    // From the last factory preset, loaded in the loop, two steps reach numFactory + 1, the second
    // user preset.
    Access::nextPresetButton (*editor).onClick();
    Access::nextPresetButton (*editor).onClick();
    ASSERT_EQ (processor.currentPresetIndex, numFactory + 1);
    Access::statusLabel (*editor).setText (untouched, juce::dontSendNotification);

    // Cancelled: nothing changes.
    auto* question = openDeleteQuestion();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Delete preset");
    EXPECT_TRUE (question->getDescription().endsWith ("Delete the preset \"riff 2\"?")) << question->getDescription();
    press (*question, "Cancel");

    EXPECT_EQ (status(), untouched);
    EXPECT_TRUE (presetFile ("riff 2").existsAsFile());
    EXPECT_EQ (processor.currentPresetIndex, numFactory + 1);
    // Box item IDs run one above list indices, so index numFactory + 1 shows as ID numFactory + 2.
    EXPECT_EQ (presetBox().getSelectedId(), numFactory + 2);

    // Confirmed: the file and its entry go, and no preset is current.
    question = openDeleteQuestion();
    ASSERT_NE (question, nullptr);
    press (*question, "Delete");

    EXPECT_EQ (status(), "Preset deleted.");
    EXPECT_FALSE (presetFile ("riff 2").exists());
    EXPECT_EQ (processor.currentPresetIndex, -1);
    // ID 0 means nothing selected in the box, matching no current preset.
    EXPECT_EQ (presetBox().getSelectedId(), 0);
    EXPECT_EQ (presetBox().getNumItems(), numPresets - 1);
    EXPECT_EQ (presetBox().getItemText (numPresets - 2), "Riff 10");

    // And "Delete" again has no preset to delete.
    EXPECT_EQ (openDeleteQuestion(), nullptr);
    EXPECT_EQ (status(), chooseOne);
}

TEST_F (EditorDialogsOnScreen, ADeleteThatFailsSaysSoAndLeavesTheListAsItWas)
{
    // ID numFactory + 3 selects list index numFactory + 2, the preset "Riff 10" used below.
    presetBox().setSelectedId (numFactory + 3, juce::sendNotificationSync);
    ASSERT_EQ (processor.currentPresetIndex, numFactory + 2);
    const auto itemsBefore = presetBox().getNumItems();

    // Behind the list's back the file became a folder with something in it: it cannot be removed.
    const auto file = presetFile ("Riff 10");
    // A folder with a file inside takes the preset file's place, so deleting that path fails while
    // the list still names it.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.getChildFile ("keep").create());

    auto* question = openDeleteQuestion();
    ASSERT_NE (question, nullptr);
    press (*question, "Delete");

    EXPECT_EQ (status(), "Could not delete the preset.");
    EXPECT_TRUE (file.getChildFile ("keep").existsAsFile());
    EXPECT_EQ (processor.presets.size(), numPresets);
    EXPECT_EQ (processor.currentPresetIndex, numFactory + 2);
    EXPECT_EQ (presetBox().getNumItems(), itemsBefore);
    EXPECT_EQ (presetBox().getSelectedId(), numFactory + 3);
    EXPECT_EQ (presetBox().getText(), "Riff 10");
}

TEST_F (EditorDialogsOnScreen, ResetAsksFirstThenRestoresTheFactorySetting)
{
    // Selecting a user preset and changing parameters, tuner reference and startup file gives the
    // reset something to undo everywhere.
    presetBox().setSelectedId (numFactory + 1, juce::sendNotificationSync);
    setParameter ("gain", 9.1f);
    setParameter ("input", 1.0f);
    setParameter ("bypass", 1.0f);
    processor.tunerReferenceHz = 445.0f;
    Access::saveStartupButton (*editor).onClick();
    ASSERT_TRUE (VarnokAudioProcessor::getStartupSettingsFile().existsAsFile());
    const auto changed = Settings::of (processor);
    Access::statusLabel (*editor).setText (untouched, juce::dontSendNotification);

    // The question comes first, and "Cancel" or Escape leave everything as it was.
    for (const auto cancelWithEscape : { false, true })
    {
        auto* question = openResetQuestion();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getName(), "Reset Quellar");
        EXPECT_TRUE (question->getDescription().endsWith (
            "All controls return to their factory values and the saved startup settings are deleted."));
        expectSameSettings (Settings::of (processor), changed);

        if (cancelWithEscape)
            pressKey (*question, juce::KeyPress::escapeKey);
        else
            press (*question, "Cancel");

        EXPECT_EQ (modalComponent(), nullptr);
        EXPECT_EQ (status(), untouched);
        expectSameSettings (Settings::of (processor), changed);
        EXPECT_TRUE (VarnokAudioProcessor::getStartupSettingsFile().existsAsFile());
        EXPECT_EQ (presetBox().getSelectedId(), numFactory + 1);
    }

    auto* question = openResetQuestion();
    ASSERT_NE (question, nullptr);
    press (*question, "Reset");

    auto factory = Settings::factory();
    // The reset leaves the tuner reference as it was, so the expected factory settings keep 445
    // Hz.
    factory.tunerRef = 445.0f; // not part of the reset
    expectSameSettings (Settings::of (processor), factory);
    EXPECT_EQ (status(), "Factory settings restored.");
    EXPECT_FALSE (VarnokAudioProcessor::getStartupSettingsFile().exists());
    EXPECT_EQ (processor.currentPresetIndex, -1);
    EXPECT_EQ (presetBox().getSelectedId(), 0);
    EXPECT_EQ (presetBox().getNumItems(), numPresets) << "the items stay";

    // A processor built now must also start from factory values: no startup file survives to bring
    // the old ones back.
    VarnokAudioProcessor next;
    expectSameSettings (Settings::of (next), Settings::factory());
}

// Closing the window while a dialog is open, then answering it, does nothing: nothing saved,
// deleted or reset, and no crash.
TEST_F (EditorDialogsOnScreen, AnswersAfterTheWindowClosedAreIgnored)
{
    struct Case
    {
        const char* name;
        juce::TextButton& (*button) (VarnokAudioProcessorEditor&);
        const char* answer;
    };

    const Case cases[] {
        { "save", Access::savePresetButton, "Save" },
        { "delete", Access::deletePresetButton, "Delete" },
        { "reset", Access::resetButton, "Reset" },
    };

    for (const auto& c : cases)
    {
        // Each case needs a window of its own, since the previous case closed it.
        editor = dynamic_cast<VarnokAudioProcessorEditor*> (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);

        ASSERT_TRUE (processor.loadPreset (numFactory));
        setParameter ("gain", 4.4f);
        // A saved startup file lets a reset that slipped through be seen below, as the file would
        // be gone.
        ASSERT_TRUE (processor.saveAsStartup());
        const auto before = Settings::of (processor);

        auto* dialog = clickForDialog (c.button (*editor));
        ASSERT_NE (dialog, nullptr) << c.name;

        // Only the save dialog has a name field; the other questions have none to fill.
        if (auto* field = dialog->getTextEditor ("name"))
            field->setText ("Ghost");

        closeEditor();
        pumpMessages();
        // The dialog stays open after its window has gone, so the test can still answer it.
        ASSERT_EQ (modalComponent(), dialog) << c.name << ": the dialog stays until answered";
        press (*dialog, c.answer);

        EXPECT_EQ (modalComponent(), nullptr) << c.name;
        EXPECT_FALSE (presetFile ("Ghost").exists()) << c.name;
        EXPECT_TRUE (presetFile ("Riff 1").existsAsFile()) << c.name;
        EXPECT_TRUE (VarnokAudioProcessor::getStartupSettingsFile().existsAsFile()) << c.name;
        EXPECT_EQ (processor.currentPresetIndex, numFactory) << c.name;
        expectSameSettings (Settings::of (processor), before);
    }
}

TEST_F (EditorDialogsOnScreen, TheImpulseResponseChooserLoadsTheChosenFile)
{
    const auto folder = home.getFolder().getChildFile ("Responses");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (writeTestWave (folder.getChildFile ("Room.wav")));

    Access::loadIrButton (*editor).triggerClick();
    pumpMessages();
    ASSERT_NE (Access::irChooser (*editor), nullptr);

    // The framework's own dialog stands in where the system offers none (as on this display).
    auto* box = dynamic_cast<juce::FileChooserDialogBox*> (modalComponent());

    // A system dialog cannot be driven from here, so the test ends once it sees that no framework
    // box stood in.
    if (juce::FileChooser::isPlatformDialogAvailable())
    {
        EXPECT_EQ (box, nullptr);
        return;
    }

    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Choose an impulse response (IR)");
    auto* browser = findChild<juce::FileBrowserComponent> (*box, [] (auto&) { return true; });
    ASSERT_NE (browser, nullptr);
    // Pointing the browser at the folder and naming the file is what a user's choice leaves behind
    // before Open.
    browser->setRoot (folder);
    browser->setFileName ("Room.wav");
    auto* open = buttonNamed (*box, "Open");
    ASSERT_NE (open, nullptr);
    open->triggerClick();
    pumpMessages();

    EXPECT_EQ (modalComponent(), nullptr);
    EXPECT_EQ (rawValue ("cabModel"), 11.0f);
    EXPECT_EQ (Access::irInfoLabel (*editor).getText(), "External IR: Room.wav");
}

TEST_F (EditorDialogsOnScreen, ClosingTheWindowWithTheChooserOpenCancelsIt)
{
    ASSERT_TRUE (writeTestWave (home.getFolder().getChildFile ("Late.wav")));
    // A model set beforehand, so an IR load that went through despite the cancel would show in the
    // checks below.
    setParameter ("cabModel", 3.0f);

    Access::loadIrButton (*editor).triggerClick();
    pumpMessages();
    ASSERT_NE (Access::irChooser (*editor), nullptr);

    // Only the framework box can be filled in; with a system dialog the test goes straight to
    // closing the window.
    if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (modalComponent()))
        if (auto* browser = findChild<juce::FileBrowserComponent> (*box, [] (auto&) { return true; }))
        {
            browser->setRoot (home.getFolder());
            browser->setFileName ("Late.wav");
        }

    closeEditor();
    pumpMessages();

    EXPECT_EQ (modalComponent(), nullptr) << "the dialog went with the window";
    EXPECT_EQ (rawValue ("cabModel"), 3.0f);
    EXPECT_EQ (processor.getExternalIrPath(), juce::File());
}

// Menus are drawn in the window's own colours, and closing the window with one open leaves
// nothing that still points at the window's look-and-feel.
TEST_F (EditorDialogsOnScreen, MenusWearTheWindowsLookAndFeelAndCloseWithIt)
{
    struct Case
    {
        const char* name;
        void (*open) (VarnokAudioProcessorEditor&);
    };

    const Case cases[] {
        { "main menu", [] (VarnokAudioProcessorEditor& e) { Access::menuButton (e).onClick(); } },
        { "preset list", [] (VarnokAudioProcessorEditor& e) { Access::presetBox (e).showPopup(); } },
    };

    // Returns the first visible desktop window named "menu", or null when no menu is open.
    const auto openMenu = []() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
                return c;

        return nullptr;
    };

    for (const auto& c : cases)
    {
        // When the fixture holds no editor, as after an earlier case closed it, a new window is
        // built and shown.
        if (editor == nullptr)
        {
            editor = dynamic_cast<VarnokAudioProcessorEditor*> (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        // Looked at at once: on a virtual display a menu closes itself when no window has focus.
        c.open (*editor);

        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr) << c.name;
        // The same look-and-feel object, not only the same colours.
        EXPECT_EQ (&menu->getLookAndFeel(), &editor->getLookAndFeel()) << c.name;

        closeEditor();
        pumpMessages();
        // The menu must have closed along with the window that owned its look-and-feel.
        EXPECT_EQ (openMenu(), nullptr) << c.name;
    }
}
