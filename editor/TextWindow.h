#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A plain window showing the content of the given options beside the editor, never modal:
// the editor keeps working while it is open. Its close button and Escape close it, and a
// closed window deletes itself once the event that closed it has been handled.
class TextWindow : public juce::DialogWindow
{
public:
    explicit TextWindow (juce::DialogWindow::LaunchOptions& options);

    void closeButtonPressed() override;

protected:
    bool escapeKeyPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextWindow)
};
