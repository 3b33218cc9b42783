#pragma once

#include <juce_core/juce_core.h>

// Hands a folder or a web address to the desktop, which shows it in the file manager or the
// browser. The one place where the platforms differ in how they are asked.
namespace DesktopOpener
{
// Returns at once; false when the opener could not be started.
bool open (const juce::String& folderOrAddress);
} // namespace DesktopOpener
