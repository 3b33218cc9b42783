#include <gtest/gtest.h>

#include "editor/MainMenu.h"
#include "tests/TestHome.h"
#include "tests/VarnokAudioProcessorEditorTestAccess.h"

// The menu's text windows as the user gets them. They need a display: CTest runs this on a
// virtual display of its own (TextWindows.OpenOnAVirtualDisplay); without one it is skipped.
namespace
{
bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

std::vector<juce::DialogWindow*> dialogsOnScreen()
{
    std::vector<juce::DialogWindow*> dialogs;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            dialogs.push_back (dialog);

    return dialogs;
}

// A character the font has no glyph for is drawn as the same empty box as any other.
bool fontDrawsCharacter (const juce::Font& font, juce::juce_wchar c)
{
    auto outline = [&font] (juce::juce_wchar ch)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, juce::String::charToString (ch), 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path.toString();
    };

    const auto drawn = outline (c);
    return drawn.isNotEmpty() && drawn != outline (0xe000) && drawn != outline ('e');
}
} // namespace

TEST (TextWindowsOnScreen, HelpAndAboutOpenWithTheirTitlesSizesAndText)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    ScopedTestHome home;
    VarnokAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& window = dynamic_cast<VarnokAudioProcessorEditor&> (*editor);
    editor->addToDesktop (0);
    editor->setVisible (true);

    struct Case { int item; const char* title; int width, height; const char* firstLine; };
    const Case cases[] = {
        { MainMenu::helpEnglishItem, "Quellar - Help", 760, 680, "QUELLAR V1.0 - USER GUIDE" },
        { MainMenu::helpFrenchItem,  "Quellar - Aide", 760, 680, "QUELLAR V1.0 - GUIDE D'UTILISATION" },
        { MainMenu::aboutItem,       "About Quellar",  640, 600, "Quellar V1.0" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (dialogsOnScreen().empty());
        VarnokAudioProcessorEditorTestAccess::chooseMenuItem (window, c.item);

        const auto dialogs = dialogsOnScreen();
        ASSERT_EQ (dialogs.size(), 1u) << c.title;
        auto* dialog = dialogs.front();

        EXPECT_EQ (dialog->getName(), c.title);
        EXPECT_TRUE (dialog->isVisible());
        EXPECT_TRUE (dialog->isUsingNativeTitleBar());
        EXPECT_TRUE (dialog->isResizable());

        auto* view = dynamic_cast<juce::TextEditor*> (dialog->getContentComponent());
        ASSERT_NE (view, nullptr) << c.title;
        EXPECT_EQ (view->getWidth(), c.width) << c.title;
        EXPECT_EQ (view->getHeight(), c.height) << c.title;
        EXPECT_TRUE (view->getText().startsWith (c.firstLine)) << c.title;
        EXPECT_TRUE (view->isReadOnly());

        if (c.item == MainMenu::helpFrenchItem)
        {
            EXPECT_TRUE (view->getText().containsChar (0xe9));
            EXPECT_FALSE (view->getText().containsChar (0xc3)) << "UTF-8 read as single bytes";
            EXPECT_TRUE (fontDrawsCharacter (view->getFont(), 0xe9)) << "the text view's font has no glyph for it";
        }

        // Escape closes the window; its deletion then waits for the message loop, which does
        // not run here, so the test deletes it.
        static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_FALSE (dialog->isVisible()) << c.title;
        EXPECT_FALSE (dialog->isCurrentlyModal()) << c.title;
        delete dialog;
    }

    // The audio settings need the standalone's holder; dismissing the menu does nothing.
    for (const auto item : { 0, int (MainMenu::audioSettingsItem), 99 })
    {
        VarnokAudioProcessorEditorTestAccess::chooseMenuItem (window, item);
        EXPECT_TRUE (dialogsOnScreen().empty()) << item;
    }

    processor.editorBeingDeleted (editor.get());
}
