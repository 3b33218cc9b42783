#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Hands a folder or a web address to the desktop, which shows it in the file manager or the
// browser. The one place where the platforms differ in how they are asked.
namespace DesktopOpener
{
// Returns at once. When the desktop's opener is missing, cannot start or fails, whenFailed is
// called on the message thread with the reason, possibly long after.
void open (const juce::String& folderOrAddress, std::function<void (const juce::String& reason)> whenFailed);
} // namespace DesktopOpener
