/*
 * Builds the window's top control row and its status line, and turns their clicks into calls on
 * the audio processor: loading, stepping through, saving and deleting presets, saving startup
 * settings, resetting, and opening what the main menu offers. Every outcome is reported through
 * setStatus. Questions go through ask, and the save dialog, menu and questions all answer
 * asynchronously through SafePointer guards, so an answer does nothing once the bar is gone. The
 * preset box's item ids are the processor's list indices plus one, so refreshPresetBox must run
 * after any change to that list. failedPresetIndex links a failed load to the next "<" or ">"
 * step.
 */
#include "editor/TopBar.h"

#include "editor/DesignTransform.h"
#include "editor/DesktopOpener.h"
#include "editor/HelpTexts.h"
#include "editor/MainMenu.h"
#include "editor/Palette.h"
#include "processor/VarnokAudioProcessor.h"

#if JucePlugin_Build_Standalone
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
// The tuner button's fill while the tuner panel is open; showTunerOpen switches between this and
// the closed fill below.
const juce::Colour tunerButtonOpenColour = Palette::accentRed.darker (0.3f);
const juce::Colour tunerButtonClosedColour { 0xff2a2321 };
} // namespace

// Each control's callback is routed to a member of this class. No callback can run before the
// constructor ends, because the controls are only shown once the bar itself is added to a window.
TopBar::TopBar (VarnokAudioProcessor& p)
    : audioProcessor (p)
{
    // Only the controls take clicks; the window's other parts lie under the rest of the bar.
    setInterceptsMouseClicks (false, true);

    // The two items get ids 1 and 2. They exist before the attachment below is made, so the
    // attachment can select the item matching the parameter's current value at once.
    inputBox.addItemList ({ "Input 1", "Input 2" }, 1);
    addAndMakeVisible (inputBox);
    inputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        audioProcessor.valueTreeState, "input", inputBox);

    saveStartupButton.setButtonText ("Save as startup");
    saveStartupButton.onClick = [this] { onSaveAsStartupClicked(); };
    addAndMakeVisible (saveStartupButton);

    resetButton.setButtonText ("Reset");
    resetButton.onClick = [this] { onResetClicked(); };
    addAndMakeVisible (resetButton);

    tunerButton.setButtonText ("TUNER");
    // The button never toggles itself. Its look comes only from showTunerOpen, which the owner
    // calls with the panel's real state.
    tunerButton.setToggleable (false);
    // The owner may leave onTunerClicked empty, and a click then does nothing.
    tunerButton.onClick = [this] { if (onTunerClicked != nullptr) onTunerClicked(); };
    addAndMakeVisible (tunerButton);

    menuButton.setButtonText ("MENU");
    menuButton.onClick = [this] { showMainMenu(); };
    addAndMakeVisible (menuButton);

    presetBox.setTextWhenNothingSelected ("Presets");
    presetBox.onChange = [this] { onPresetBoxChanged(); };
    addAndMakeVisible (presetBox);

    prevPresetButton.setButtonText ("<");
    nextPresetButton.setButtonText (">");
    prevPresetButton.onClick = [this] { onPreviousPresetClicked(); };
    nextPresetButton.onClick = [this] { onNextPresetClicked(); };
    savePresetButton.setButtonText ("Save preset");
    savePresetButton.onClick = [this] { showSavePresetDialog(); };
    deletePresetButton.setButtonText ("Delete");
    deletePresetButton.onClick = [this] { onDeletePresetClicked(); };

    for (auto* button : { &prevPresetButton, &nextPresetButton, &savePresetButton, &deletePresetButton })
        addAndMakeVisible (button);

    // Fills the box from the processor's current list and selects its current preset, so the first
    // paint already shows it.
    refreshPresetBox();

    statusLabel.setColour (juce::Label::textColourId, Palette::textGrey.withAlpha (static_cast<juce::uint8> (0xa6)));
    statusLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (statusLabel);
}

// The bar deletes the text windows it opened. A window the user already closed leaves a null
// SafePointer, and deleting null does nothing.
TopBar::~TopBar()
{
    for (auto& window : textWindows)
        delete window.getComponent();
}

void TopBar::resized()
{
    // The bar covers the window, so its transform is the editor's.
    const auto t = DesignTransform::forSize (getWidth(), getHeight());

    // Each control's design-space x and width. Every control shares y 33 and height 46, and
    // designToScreen scales them to the current window. For example, the preset box spans x 278 to
    // 658, which leaves 6 units before ">" at 664.
    const std::pair<juce::Component*, std::pair<float, float>> row[] {
        { &inputBox,           { 36.0f, 170.0f } },
        { &prevPresetButton,   { 222.0f, 50.0f } },
        { &presetBox,          { 278.0f, 380.0f } },
        { &nextPresetButton,   { 664.0f, 50.0f } },
        { &savePresetButton,   { 732.0f, 200.0f } },
        { &deletePresetButton, { 940.0f, 120.0f } },
        { &saveStartupButton,  { 1078.0f, 260.0f } },
        { &resetButton,        { 1346.0f, 120.0f } },
        { &tunerButton,        { 1482.0f, 120.0f } },
        { &menuButton,         { 1610.0f, 120.0f } },
    };

    for (const auto& [component, xAndWidth] : row)
        component->setBounds (t.designToScreen (xAndWidth.first, 33.0f, xAndWidth.second, 46.0f));

    // The status line sits far below the row, which is why the bar covers the whole window. Its
    // font is 0.9 times the larger of 28 × scale and 11. At scale 0.5 that gives 14 × 0.9 = 12.6.
    // At scale 0.3 the floor of 11 wins, giving 9.9.
    statusLabel.setBounds (t.designToScreen (1054.0f, 1385.0f, 964.0f, 44.0f));

    // A label only repaints when its font really changes.
    statusLabel.setFont (juce::Font (juce::jmax (28.0f * t.scale, 11.0f) * 0.9f));
}

// Sent without notification, so no label listener fires. The new text replaces the old one.
void TopBar::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void TopBar::showTunerOpen (bool open)
{
    tunerButton.setColour (juce::TextButton::buttonColourId, open ? tunerButtonOpenColour : tunerButtonClosedColour);
}

//==============================================================================
// Preset browser

void TopBar::refreshPresetBox()
{
    // Clearing without notification keeps onPresetBoxChanged from loading a preset while the list
    // is rebuilt.
    presetBox.clear (juce::dontSendNotification);
    // Indices shift when the list changes, so a remembered failure would point at the wrong entry.
    failedPresetIndex = -1;

    const auto& presets = audioProcessor.presets;
    // Each heading is added before the first entry of its kind only. If factory and user entries
    // alternate, each heading still appears once.
    auto factoryHeadingAdded = false, userHeadingAdded = false;

    // The id is the index plus one because a ComboBox uses 0 for "nothing selected". Entry 0 gets
    // id 1, and onPresetBoxChanged subtracts one to get the index back.
    for (int i = 0; i < presets.size(); ++i)
    {
        const auto& entry = presets.getReference (i);

        if (entry.isFactory && ! factoryHeadingAdded)
        {
            presetBox.addSectionHeading ("Factory presets");
            factoryHeadingAdded = true;
        }
        else if (! entry.isFactory && ! userHeadingAdded)
        {
            presetBox.addSectionHeading ("My presets");
            userHeadingAdded = true;
        }

        // A box item needs a text (a file named only ".qvlpreset" has none); the ids of the
        // entries after it stay positional.
        if (entry.name.isNotEmpty())
            presetBox.addItem (entry.name, i + 1);
    }

    // A current index of -1, or one past the list, leaves the box empty, showing "Presets".
    if (juce::isPositiveAndBelow (audioProcessor.currentPresetIndex, presets.size()))
        presetBox.setSelectedId (audioProcessor.currentPresetIndex + 1, juce::dontSendNotification);

    // The box's text is sized to fit its longest item, which may have changed.
    presetBox.resized();
}

void TopBar::selectPreset (int index)
{
    // On failure the processor's current preset is left as the processor leaves it. Remembering
    // the index lets the next arrow step start from the entry that failed.
    if (! audioProcessor.loadPreset (index))
    {
        failedPresetIndex = index;
        setStatus ("Could not load this preset.");
        return;
    }

    // A successful load ends the stepping-past behaviour, so the arrows again move from the
    // current preset.
    failedPresetIndex = -1;

    // Without a notification: the box following "<" or ">" must not load a second time.
    presetBox.setSelectedId (index + 1, juce::dontSendNotification);
    // The index is within the list here, because loadPreset just succeeded with it.
    setStatus ("Preset loaded: " + audioProcessor.presets.getReference (index).name);
}

void TopBar::onPresetBoxChanged()
{
    // Id 0 means nothing is selected, for example after a reset, and loads nothing.
    if (const auto id = presetBox.getSelectedId(); id > 0)
        selectPreset (id - 1);
}

void TopBar::onPreviousPresetClicked()
{
    // From the entry that just failed, so that the next step goes past it. With no current
    // preset (-1) this lands on the entry before the last one.
    const auto from = failedPresetIndex >= 0 ? failedPresetIndex : audioProcessor.currentPresetIndex;

    // n is added before subtracting, so the left operand of % stays non-negative for any from of 0
    // or more. With 5 presets, from 0 gives (0 + 4) % 5 = 4, wrapping to the last entry. An empty
    // list does nothing.
    if (const auto n = audioProcessor.presets.size(); n > 0)
        selectPreset ((from + n - 1) % n);
}

void TopBar::onNextPresetClicked()
{
    const auto from = failedPresetIndex >= 0 ? failedPresetIndex : audioProcessor.currentPresetIndex;

    // With 5 presets, from 4 gives 0 and wraps to the first entry. With no current preset (-1) it
    // also lands on entry 0.
    if (const auto n = audioProcessor.presets.size(); n > 0)
        selectPreset ((from + 1) % n);
}
//==============================================================================
// Preset save and delete

void TopBar::showSavePresetDialog()
{
    const auto& presets = audioProcessor.presets;
    const auto current = audioProcessor.currentPresetIndex;
    juce::String initialName;

    // Only a user preset's name is offered, so pressing Save rewrites that preset. A factory
    // preset starts the field empty.
    if (juce::isPositiveAndBelow (current, presets.size()) && ! presets.getReference (current).isFactory)
        initialName = presets.getReference (current).name;

    // Owned by the framework's modal handling, which runs the callback before deleting it.
    auto* dialog = new juce::AlertWindow ("Save preset", "Name of your preset:", juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor ("name", initialName, {}, false);
    // Return and Escape give the results 1 and 0 that onSavePresetDialogFinished checks.
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The final true lets the modal handling delete the dialog. The callback reads the raw dialog
    // pointer, which the comment above says stays valid until the callback has run.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis = juce::Component::SafePointer<TopBar> (this), dialog] (int result)
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->onSavePresetDialogFinished (result, dialog->getTextEditorContents ("name"));
                                 }),
                             true);

    // The name is typed at once: the field comes first in the dialog's focus order (before its
    // buttons), which is where the dialog sends the keyboard when its window gets it.
    if (auto* field = dialog->getTextEditor ("name"))
    {
        // Order 1 puts the field first among the dialog's components.
        field->setExplicitFocusOrder (1);
        field->grabKeyboardFocus();
    }
}

void TopBar::onSavePresetDialogFinished (int result, const juce::String& typedName)
{
    // Only Save (1) saves. Cancel, Escape or any other dismissal does nothing.
    if (result != 1)
        return;

    // A name made only of spaces counts as empty.
    const auto name = typedName.trim();

    if (name.isEmpty())
    {
        setStatus ("Please enter a name.");
        return;
    }

    // The check uses the file name, not the typed text. Characters a file name cannot hold may be
    // removed, so it is the file name that could end up starting with a dot.
    const auto target = VarnokAudioProcessor::getUserPresetFile (name);

    if (target.getFileName().startsWithChar ('.'))
    {
        setStatus ("A preset name cannot begin with a dot: the file would be hidden.");
        return;
    }

    const auto& presets = audioProcessor.presets;
    const auto current = audioProcessor.currentPresetIndex;
    // Saving over the preset that is already current needs no question.
    const auto isCurrent = juce::isPositiveAndBelow (current, presets.size()) && ! presets.getReference (current).isFactory
                           && presets.getReference (current).filePath == target;

    // Three cases save without asking: an empty File, the current user preset's own file, or no
    // file there yet.
    if (target == juce::File() || isCurrent || ! target.existsAsFile())
    {
        saveUnderName (name);
        return;
    }

    // Another preset would be lost: ask first, naming it as the list does.
    auto existingName = target.getFileNameWithoutExtension();

    // If several user entries match, the last one wins. If none matches, the file's own name
    // stands.
    for (const auto& entry : presets)
        if (! entry.isFactory && entry.filePath == target)
            existingName = entry.name;

    // The name is captured by value because the question answers after this call has returned.
    ask ("Save preset", "A preset named \"" + existingName + "\" already exists. Replace it?", "Replace",
         [name] (TopBar& bar, int answer) { bar.onReplaceConfirmed (answer, name); });
}

void TopBar::onReplaceConfirmed (int result, const juce::String& name)
{
    // Only the "Replace" button, answer 1, saves. Cancel keeps the existing file.
    if (result == 1)
        saveUnderName (name);
}

void TopBar::saveUnderName (const juce::String& name)
{
    // On failure the list is not rebuilt, so the box keeps its items and selection.
    if (! audioProcessor.savePreset (name))
    {
        setStatus ("Could not save the preset.");
        return;
    }

    // The save may add an entry and shift indices, so the box is rebuilt before reading the
    // current index.
    refreshPresetBox();

    // Named as stored and listed: characters a file name cannot hold are gone.
    const auto& presets = audioProcessor.presets;
    const auto index = audioProcessor.currentPresetIndex;
    // If the processor has no current preset in range, the status falls back to the name the file
    // would be given.
    setStatus ("Preset saved: " + (juce::isPositiveAndBelow (index, presets.size()) ? presets.getReference (index).name
                                                                                    : VarnokAudioProcessor::getUserPresetFile (name)
                                                                                          .getFileNameWithoutExtension()));
}

void TopBar::onDeletePresetClicked()
{
    const auto& presets = audioProcessor.presets;
    const auto index = audioProcessor.currentPresetIndex;

    // Only a loaded preset can be deleted. Nothing is current after a reset, for instance.
    if (! juce::isPositiveAndBelow (index, presets.size()))
    {
        setStatus ("Choose one of your presets to delete.");
        return;
    }

    if (presets.getReference (index).isFactory)
    {
        setStatus ("Factory presets cannot be deleted.");
        return;
    }

    // The question is modal, so the list cannot change before the answer: the index stays valid.
    ask ("Delete preset", "Delete the preset \"" + presets.getReference (index).name + "\"?", "Delete",
         [index] (TopBar& bar, int answer) { bar.onDeleteConfirmed (answer, index); });
}

void TopBar::onDeleteConfirmed (int result, int presetIndex)
{
    if (result != 1)
        return;

    // The index captured when the question was asked is passed as is.
    if (! audioProcessor.deleteUserPreset (presetIndex))
    {
        // The list and the current preset are as they were, and so is the box.
        setStatus ("Could not delete the preset.");
        return;
    }

    // The list has lost an entry and later ids have shifted, so the box is rebuilt before it is
    // used again.
    refreshPresetBox();
    setStatus ("Preset deleted.");
}

//==============================================================================
// Startup settings and reset

void TopBar::onSaveAsStartupClicked()
{
    // saveAsStartup reports success as a bool, and each result gets its own status text.
    setStatus (audioProcessor.saveAsStartup() ? "Settings saved: they will load at next launch."
                                              : "Could not save the settings.");
}

void TopBar::onResetClicked()
{
    // The question only states the effect. Nothing changes until onResetConfirmed gets answer 1.
    ask ("Reset Quellar", "All controls return to their factory values and the saved startup settings are deleted.", "Reset",
         [] (TopBar& bar, int answer) { bar.onResetConfirmed (answer); });
}

void TopBar::ask (const juce::String& title, const juce::String& question, const juce::String& yes,
                                      std::function<void (TopBar&, int)> onAnswer)
{
    // The "yes" button is added first, so it answers 1, and "Cancel" answers 0. Each
    // on...Confirmed method tests for exactly 1.
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle (title)
                             .withMessage (question)
                             .withButton (yes)
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);

    // An answer that comes after the window closed goes nowhere.
    juce::AlertWindow::showAsync (options,
                                  [safeThis = juce::Component::SafePointer<TopBar> (this),
                                   onAnswer = std::move (onAnswer)] (int answer)
                                  {
                                      // onAnswer receives the bar by reference only after the
                                      // guard proves it is still alive.
                                      if (safeThis != nullptr)
                                          onAnswer (*safeThis, answer);
                                  });
}

void TopBar::onResetConfirmed (int result)
{
    if (result != 1)
        return;

    // The items in the box stay, since a reset does not change the preset list.
    audioProcessor.resetToFactory();

    // No preset is current any more; the items stay.
    presetBox.setSelectedId (0, juce::dontSendNotification);
    // Shown once the processor has restored its values.
    setStatus ("Factory settings restored.");
}
//==============================================================================
// Main menu

void TopBar::showMainMenu()
{
    // MainMenu::create is told whether this runs as the standalone app.
    const auto isStandalone = audioProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;

    auto menu = MainMenu::create (isStandalone);
    // The popup draws with the bar's look and feel, so it matches the editor.
    menu.setLookAndFeel (&getLookAndFeel());

    // The window may close while the menu is open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                        [safeThis = juce::Component::SafePointer<TopBar> (this)] (int result)
                        {
                            // A dismissed menu gives 0, which onMenuItemChosen ignores through its
                            // default case.
                            if (safeThis != nullptr)
                                safeThis->onMenuItemChosen (result);
                        });
}

void TopBar::onMenuItemChosen (int result)
{
    // The opener's failure may come long after, when the window is gone.
    auto reportFailure = [safeThis = juce::Component::SafePointer<TopBar> (this)] (juce::String what)
    {
        // Makes one failure callback per destination. The label is copied in, so it outlives this
        // call.
        return [safeThis, what] (const juce::String& reason)
        {
            if (safeThis != nullptr)
                safeThis->setStatus ("Could not open " + what + ": " + reason + ".");
        };
    };

    // Each case matches one of the menu's item ids. Any other result, 0 included, does nothing.
    switch (result)
    {
        case MainMenu::helpEnglishItem:
            openTextWindow ("Quellar - Help", HelpTexts::getEnglishGuide(), 760, 680);
            break;

        case MainMenu::helpFrenchItem:
            openTextWindow ("Quellar - Aide", HelpTexts::getFrenchGuide(), 760, 680);
            break;

        case MainMenu::aboutItem:
            openTextWindow ("About Quellar", HelpTexts::getAboutText(), 640, 600);
            break;

        case MainMenu::websiteItem:
            DesktopOpener::open (HelpTexts::webAddress, reportFailure ("the web page"));
            break;

        case MainMenu::presetsFolderItem:
            MainMenu::openFolder (audioProcessor.getUserPresetFolder(), reportFailure ("the presets folder"));
            break;

        case MainMenu::audioSettingsItem:
           #if JucePlugin_Build_Standalone
            // The holder exists only in the standalone app, and the call is skipped if it returns
            // null.
            if (auto* holder = juce::StandalonePluginHolder::getInstance())
                holder->showAudioSettingsDialog();
           #endif
            break;

        default:
            break;
    }
}

void TopBar::openTextWindow (const juce::String& title, const juce::String& text, int width, int height)
{
    // Closed windows leave null pointers, and removing them first keeps the list from growing with
    // each opening.
    textWindows.erase (std::remove_if (textWindows.begin(), textWindows.end(), [] (const auto& w) { return w == nullptr; }),
                       textWindows.end());
    // The bar keeps a pointer to each window, so its destructor can close those still open.
    textWindows.emplace_back (showTextWindow (this, title, text, width, height));
}
