#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Real input on the display: xdotool sends its clicks and keys through the X server, so they
// reach the windows as a user's do, through the window manager's focus and the windows' own
// key handling. The message loop runs while xdotool works, so the windows answer as they come.
namespace DesktopInput
{
// Runs the message loop until the condition holds or the time is up; says whether it holds.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
            return false;

        messageManager->runDispatchLoopUntil (10);
    }

    return true;
}

inline bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);

    juce::ChildProcess child;

    if (! child.start (command, 0))
        return false;

    waitUntil ([&child] { return ! child.isRunning(); }, 30000);
    return child.getExitCode() == 0;
}

inline bool clickAt (juce::Point<int> screenPosition)
{
    return xdotool ({ "mousemove", "--sync", juce::String (screenPosition.x), juce::String (screenPosition.y),
                      "click", "1" });
}

inline bool click (juce::Component& component)
{
    return clickAt (component.getScreenBounds().getCentre());
}

inline bool type (const juce::String& text)
{
    return xdotool ({ "type", "--delay", "40", "--", text });
}

// A key by its X name: "Return", "Escape", "Tab".
inline bool key (const juce::String& keyName)
{
    return xdotool ({ "key", "--delay", "40", keyName });
}

// Whether the window manager has given the component's window the keyboard.
inline bool hasKeyboard (juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr && peer->isFocused();
}
} // namespace DesktopInput
