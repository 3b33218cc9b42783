#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "MENU" button's pop-up menu and the read-only text windows it opens.
namespace MainMenu
{
// The ids the menu's result handler receives; 0 means dismissed.
enum ItemId
{
    helpEnglishItem = 1,
    aboutItem = 2,
    websiteItem = 3,
    presetsFolderItem = 4,
    helpFrenchItem = 5,
    audioSettingsItem = 7
};

// The menu as shown in the plug-in, or with the audio settings on top in the standalone.
juce::PopupMenu create (bool isStandalone);

// Creates the folder (and its parents) when missing and shows it in the desktop's file manager;
// whenFailed gets the reason when the desktop could not show it.
void openFolder (const juce::File& folder, std::function<void (const juce::String& reason)> whenFailed);

// Sets up a text window: a read-only, word-wrapped, scrolling text view of width x height in
// a resizable dialog that Escape closes, centred around the given component.
void fillTextWindowOptions (juce::DialogWindow::LaunchOptions& options, juce::Component* centreAround,
                            const juce::String& title, const juce::String& text, int width, int height);
} // namespace MainMenu

// Opens an independent text window beside the editor, not modal, and returns it at once; the
// window deletes itself and its text view when closed.
juce::DialogWindow* showTextWindow (juce::Component* centreAround, const juce::String& title, const juce::String& text,
                                   int width, int height);
