/*
 * Builds the MENU pop-up and the text windows it opens. create returns items whose ids are the
 * ItemId values that the result handler switches on. openFolder makes sure the folder exists
 * before DesktopOpener shows it. fillTextWindowOptions puts a read-only TextEditor into
 * LaunchOptions, and showTextWindow passes those options to TextWindow, which takes the view over.
 */
#include "editor/MainMenu.h"

#include "editor/DesktopOpener.h"
#include "editor/HelpTexts.h"
#include "editor/TextWindow.h"

namespace MainMenu
{
juce::PopupMenu create (bool isStandalone)
{
    juce::PopupMenu menu;

    // The audio settings item and its separator appear only in the standalone build.
    if (isStandalone)
    {
        menu.addItem (audioSettingsItem, "Audio settings...");
        menu.addSeparator();
    }

    menu.addItem (helpEnglishItem, "Help (English)");
    // fromUTF8 decodes the u8 literal's bytes as UTF-8, so the ç comes out as one character.
    menu.addItem (helpFrenchItem, juce::String::fromUTF8 (u8"Aide (Français)"));
    menu.addItem (aboutItem, "About Quellar");
    menu.addSeparator();
    menu.addItem (websiteItem, juce::String ("Visit ") + HelpTexts::webAddress);
    menu.addItem (presetsFolderItem, "Open my presets folder");
    return menu;
}

void openFolder (const juce::File& folder, std::function<void (const juce::String& reason)> whenFailed)
{
    // The result of createDirectory is not checked. If the folder still is not a directory
    // afterwards, nothing opens and whenFailed is not called.
    folder.createDirectory();

    if (folder.isDirectory())
        DesktopOpener::open (folder.getFullPathName(), std::move (whenFailed));
}

void fillTextWindowOptions (juce::DialogWindow::LaunchOptions& options, juce::Component* centreAround,
                            const juce::String& title, const juce::String& text, int width, int height)
{
    auto view = std::make_unique<juce::TextEditor> (juce::String());
    view->setMultiLine (true, true);
    view->setReadOnly (true);
    view->setCaretVisible (false);
    view->setScrollbarsShown (true);
    view->setFont (juce::Font (15.0f));
    view->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff141111));
    view->setColour (juce::TextEditor::textColourId, juce::Colour (0xffe0dad5));
    view->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff4a403d));
    view->setText (text, false);
    view->setSize (width, height);

    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour (0xff141111);
    // Ownership of the view moves into options.content once it is fully set up. TextWindow later
    // releases it into the window.
    options.content.setOwned (view.release());
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
}
} // namespace MainMenu

juce::DialogWindow* showTextWindow (juce::Component* centreAround, const juce::String& title, const juce::String& text,
                                   int width, int height)
{
    juce::DialogWindow::LaunchOptions options;
    MainMenu::fillTextWindowOptions (options, centreAround, title, text, width, height);
    // Nothing keeps the returned pointer. The window deletes itself when closed.
    return new TextWindow (options);
}
