/*
 * Defines the standalone application when JucePlugin_Build_Standalone is set. The constructor
 * fixes where the user settings file lives. initialise refuses to start without a primary display
 * and otherwise opens a StandaloneFilterWindow over those settings. shutdown destroys the window
 * and then saves the settings. A quit request saves the plug-in state first, then retries every
 * 100 ms until no modal component is left to cancel.
 */
#include <juce_core/system/juce_TargetPlatform.h>

#if JucePlugin_Build_Standalone

#include "editor/StandaloneApp.h"

#include <cstdio>

namespace
{
const char* const noDisplayMessage =
    "Quellar: the standalone application needs a graphical desktop, and no display was found "
    "(DISPLAY is not set, or its display cannot be reached). Start it from a desktop session, "
    "or load the VST3 plug-in in a host.";
} // namespace

StandaloneApp::StandaloneApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    // On Linux and BSD the settings file goes under ~/.config.
    options.folderName = "~/.config";
   #endif
    appProperties.setStorageParameters (options);
}

const juce::String StandaloneApp::getApplicationName()    { return juce::CharPointer_UTF8 (JucePlugin_Name); }
const juce::String StandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }
bool StandaloneApp::moreThanOneInstanceAllowed()          { return true; }
void StandaloneApp::anotherInstanceStarted (const juce::String&) {}

void StandaloneApp::initialise (const juce::String&)
{
    // The framework's window places itself on the primary display without asking whether
    // there is one: over SSH or in a container that is a crash.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf (stderr, "%s\n", noDisplayMessage);
        // A non-zero return value plus quit() ends the process with an error, and the return skips
        // building the window.
        setApplicationReturnValue (1);
        quit();
        return;
    }

    mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        appProperties.getUserSettings(), false);
    mainWindow->setVisible (true);
}

void StandaloneApp::shutdown()
{
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void StandaloneApp::systemRequestedQuit()
{
    // The plug-in state is saved before any modal component is cancelled, and it is saved again on
    // each retry.
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    // cancelAllModalComponents returns true while some were still open. The request then repeats
    // through the application instance until none remain, and only then does quit() run.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)

#endif
