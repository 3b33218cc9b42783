/*
 * Checks the tuner panel that the editor's TUNER button opens. Opening it or closing it by either
 * button must change, together, the panel's visibility, its timer, the processor's tunerActive
 * feed and the button's colour, and expectClosed checks all four at once. Other tests check that
 * the panel stays in front of every control that is not always on top, covers one design rectangle
 * at every window size, turns the button visibly red and stops the feed when the window closes.
 */
#include "tests/EditorFixture.h"
#include "tests/TunerPanelTestAccess.h"

namespace
{
// Button colours for the open and closed states.
const juce::Colour openColour { 0xffa32921 };
const juce::Colour closedColour { 0xff2a2321 };
} // namespace

class EditorTuner : public EditorFixture
{
protected:
    juce::TextButton& tunerButton() { return Access::tunerButton (*editor); }
    TunerPanel& panel() { return Access::tunerPanel (*editor); }

    // Above every control; only always-on-top parts such as the resize corner stay over it.
    void expectInFrontOfTheControls()
    {
        // Children with higher indexes paint later, so every control must sit below the panel's
        // index.
        const auto panelIndex = editor->getIndexOfChildComponent (&panel());

        for (auto* child : editor->getChildren())
            if (child != &panel() && ! child->isAlwaysOnTop())
                EXPECT_LT (editor->getIndexOfChildComponent (child), panelIndex) << child->getName();
    }

    void expectClosed (const char* when)
    {
        EXPECT_FALSE (panel().isVisible()) << when;
        EXPECT_FALSE (panel().isTimerRunning()) << when;
        EXPECT_FALSE (processor.tunerActive.load()) << when;
        EXPECT_EQ (tunerButton().findColour (juce::TextButton::buttonColourId), closedColour) << when;
    }
};

TEST_F (EditorTuner, TunerButtonAndCloseShowAndHideThePanelAndTheFeed)
{
    expectClosed ("at first");
    EXPECT_EQ (panel().getParentComponent(), editor);

    for (const bool byCloseButton : { false, true })
    {
        tunerButton().onClick();
        EXPECT_TRUE (panel().isVisible());
        EXPECT_TRUE (panel().isTimerRunning());
        EXPECT_TRUE (processor.tunerActive.load());
        EXPECT_EQ (tunerButton().findColour (juce::TextButton::buttonColourId), openColour);
        expectInFrontOfTheControls();

        if (byCloseButton)
            TunerPanelTestAccess::closeButton (panel()).onClick();
        else
            tunerButton().onClick();

        expectClosed (byCloseButton ? "after CLOSE" : "after TUNER again");
    }
}

TEST_F (EditorTuner, PanelCoversTheEffectPanelsAtEveryWindowSize)
{
    for (const auto& size : { juce::Point<int> (1070, 859), juce::Point<int> (2048, 1646), juce::Point<int> (800, 642) })
    {
        editor->setSize (size.x, size.y);
        const auto t = DesignTransform::forSize (size.x, size.y);
        // The panel's bounds must equal the design rectangle at (1054, 140), 964 × 1220, mapped by
        // the same transform the window uses.
        EXPECT_EQ (panel().getBounds(), t.designToScreen (1054.0f, 140.0f, 964.0f, 1220.0f)) << size.x;
    }
}

TEST_F (EditorTuner, ClosingTheWindowWithTheTunerOpenStopsTheFeed)
{
    tunerButton().onClick();
    ASSERT_TRUE (processor.tunerActive.load());

    closeEditor();
    EXPECT_FALSE (processor.tunerActive.load());
}

// The open state must be visible on the button itself, not only in its colour property.
TEST_F (EditorTuner, OpenTunerButtonLooksRed)
{
    auto reddish = [this]
    {
        const auto image = tunerButton().createComponentSnapshot (tunerButton().getLocalBounds());
        // Six pixels in from the left edge, left of the button's text, so text colour does not mix
        // in.
        const auto c = image.getPixelAt (6, image.getHeight() / 2); // left of the text
        // Red minus the stronger of green and blue: near zero for grey, large for red.
        return c.getRed() - std::max (c.getGreen(), c.getBlue());
    };

    EXPECT_LT (reddish(), 20);
    tunerButton().onClick();
    EXPECT_GT (reddish(), 60);
    tunerButton().onClick();
    EXPECT_LT (reddish(), 20);
}
