#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

#include "tests/PosixEnvironment.h"

// A fresh, empty home folder for the duration of its life: the user's documents and
// application-data folders then resolve inside it. The previous HOME comes back afterwards.
class TestHome
{
public:
    TestHome() = default;

    ~TestHome()
    {
        if (! folder.getFullPathName().isEmpty())
        {
            restore();
            folder.deleteRecursively();
        }
    }

    void activate()
    {
        if (const char* old = std::getenv ("HOME"))
            previousHome = old;

        // A random name: CTest runs test processes side by side, and a name that is merely free
        // now may be taken by another process before this one creates it.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("quellar-test-home-" + juce::Uuid().toString());
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_DATA_HOME");
    }

    const juce::File& getFolder() const { return folder; }

private:
    void restore()
    {
        if (previousHome.isNotEmpty())
            setenv ("HOME", previousHome.toRawUTF8(), 1);
    }

    juce::File folder;
    juce::String previousHome;
};

// Activates a TestHome for one scope (a test or a fixture).
class ScopedTestHome
{
public:
    ScopedTestHome() { home.activate(); }
    const juce::File& getFolder() const { return home.getFolder(); }

private:
    TestHome home;
};
