#pragma once

#include <juce_core/juce_core.h>

// Files named by the user or by a saved setting are read on the message thread (or while a host
// creates the plug-in), where a read that never returns would hang the whole application.
class LocalFile
{
public:
    // A regular file: not a folder, a device or a pipe, which "exist as files" to the framework
    // and can block forever when opened.
    static bool isRegular (const juce::File& file);

    // The text of a regular file of at most maxBytes, or nothing.
    static juce::String readText (const juce::File& file, juce::int64 maxBytes);
};
