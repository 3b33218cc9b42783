#include "editor/TextWindow.h"

TextWindow::TextWindow (juce::DialogWindow::LaunchOptions& options)
    : juce::DialogWindow (options.dialogTitle, options.dialogBackgroundColour, options.escapeKeyTriggersCloseButton, true,
                          options.componentToCentreAround != nullptr
                              ? juce::Component::getApproximateScaleFactorForComponent (options.componentToCentreAround)
                              : 1.0f)
{
    const auto width = options.content->getWidth(), height = options.content->getHeight();
    setContentOwned (options.content.release(), true);
    setResizable (options.resizable, options.useBottomRightCornerResizer);
    setUsingNativeTitleBar (options.useNativeTitleBar);

    // Sized for the native title bar only now that it is in use; sized before, the text would
    // come out larger than asked.
    setContentComponentSize (width, height);
    centreAroundComponent (options.componentToCentreAround, getWidth(), getHeight());
    setVisible (true);
    toFront (true);
}

void TextWindow::closeButtonPressed()
{
    setVisible (false);

    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<juce::Component> (this)]
                                     { delete safeThis.getComponent(); });
}

bool TextWindow::escapeKeyPressed()
{
    // The base hides the window when Escape is meant to close it.
    if (! juce::DialogWindow::escapeKeyPressed())
        return false;

    closeButtonPressed();
    return true;
}
