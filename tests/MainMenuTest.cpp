/*
 * Checks the main menu's items, the read-only window that shows a text, and the help and about
 * texts behind the menu. walk flattens a PopupMenu into id and text pairs, checking on the way
 * that each item is enabled, unticked and without a submenu, so tests can compare whole menus as
 * vectors. headingsOf finds a guide's underlined headings, which the guide tests compare in order
 * against fixed lists. The guide tests also check encoding: the English guide must be plain ASCII,
 * and the French one must decode from UTF-8 into real accented characters.
 */
#include <gtest/gtest.h>

#include "editor/HelpTexts.h"
#include "editor/MainMenu.h"
#include "tests/TestHome.h"

#include <vector>

namespace
{
// Holds only what the menu comparison needs, so flags and submenus are checked inside walk instead
// of being compared.
struct MenuLine
{
    int id; // 0 for a separator
    juce::String text;

    // gtest's EXPECT_EQ needs this to compare two vectors of lines.
    bool operator== (const MenuLine& other) const { return id == other.id && text == other.text; }
};

// Lets gtest print each line of a failing comparison as its id and quoted text.
std::ostream& operator<< (std::ostream& out, const MenuLine& line)
{
    return out << line.id << " \"" << line.text << "\"";
}

std::vector<MenuLine> walk (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;

    // The iterator is not recursive, so it yields only top-level items; the submenu check below
    // makes that enough.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_TRUE (item.isEnabled) << item.text;
        EXPECT_FALSE (item.isTicked) << item.text;
        EXPECT_EQ (item.subMenu, nullptr) << item.text;
        // A separator's own item id is ignored and recorded as 0, so separators compare equal
        // whatever id they carry.
        lines.push_back ({ item.isSeparator ? 0 : item.itemID, item.text });
    }

    return lines;
}

// Headings of a guide: each line that is followed by a line of '-' (or '=' for the title).
struct Heading { juce::String text; juce::juce_wchar underline; };

std::vector<Heading> headingsOf (const juce::String& guide)
{
    juce::StringArray lines;
    lines.addLines (guide);
    std::vector<Heading> headings;

    // The last line is never a heading, because no underline can follow it.
    for (int i = 0; i + 1 < lines.size(); ++i)
    {
        const auto& next = lines[i + 1];

        // An empty line is excluded because it also consists only of dashes.
        if (next.isNotEmpty() && (next.containsOnly ("-") || next.containsOnly ("=")))
        {
            // String length counts characters, so an accented heading needs as many dashes as
            // letters, not as UTF-8 bytes.
            EXPECT_EQ (next.length(), lines[i].length()) << "underline of " << lines[i];
            headings.push_back ({ lines[i], next[0] });
        }
    }

    return headings;
}
} // namespace

TEST (MainMenu, PluginAndStandaloneForms)
{
    // Ids are not in display order: the French help entry, 5, sits second, and 6 is unused.
    const std::vector<MenuLine> plugin {
        { 1, "Help (English)" },
        { 5, juce::String::fromUTF8 (u8"Aide (Français)") },
        { 2, "About Quellar" },
        { 0, "" },
        { 3, "Visit https://quellar.example.com" },
        { 4, "Open my presets folder" },
    };

    // The standalone form is the plug-in form with the audio settings entry and a separator put on
    // top.
    auto standalone = plugin;
    standalone.insert (standalone.begin(), { { 7, "Audio settings..." }, { 0, "" } });

    EXPECT_EQ (walk (MainMenu::create (false)), plugin);
    EXPECT_EQ (walk (MainMenu::create (true)), standalone);
}

TEST (MainMenu, TextWindowIsAReadOnlyScrollingViewOfTheText)
{
    juce::Component editor;
    const auto text = juce::String::fromUTF8 (u8"Réglages audio\nÀ propos « Quellar »\n");

    juce::DialogWindow::LaunchOptions options;
    // The last two arguments set the content's size: 760 wide and 680 high.
    MainMenu::fillTextWindowOptions (options, &editor, "Quellar - Aide", text, 760, 680);

    EXPECT_EQ (options.dialogTitle, "Quellar - Aide");
    EXPECT_EQ (options.dialogBackgroundColour, juce::Colour (0xff141111));
    EXPECT_EQ (options.componentToCentreAround, &editor);
    EXPECT_TRUE (options.escapeKeyTriggersCloseButton);
    EXPECT_TRUE (options.useNativeTitleBar);
    EXPECT_TRUE (options.resizable);
    EXPECT_FALSE (options.useBottomRightCornerResizer);

    auto* view = dynamic_cast<juce::TextEditor*> (options.content.get());
    ASSERT_NE (view, nullptr);
    // The options own the editor they were given and will delete it.
    EXPECT_TRUE (options.content.willDeleteObject());
    EXPECT_EQ (view->getWidth(), 760);
    EXPECT_EQ (view->getHeight(), 680);
    EXPECT_EQ (view->getText(), text);
    // Code point 0xe9 only appears if the text was decoded from UTF-8 rather than taken byte by
    // byte.
    EXPECT_TRUE (view->getText().containsChar (0xe9)); // é, not its UTF-8 bytes as two characters
    EXPECT_TRUE (view->isMultiLine());
    EXPECT_TRUE (view->isReadOnly());
    EXPECT_FALSE (view->isCaretVisible());
    EXPECT_TRUE (view->areScrollbarsShown());
    EXPECT_FLOAT_EQ (view->getFont().getHeight(), 15.0f);
    EXPECT_EQ (view->getFont().getTypefaceStyle(), "Regular");
    EXPECT_EQ (view->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xff141111));
    EXPECT_EQ (view->findColour (juce::TextEditor::textColourId), juce::Colour (0xffe0dad5));
    EXPECT_EQ (view->findColour (juce::TextEditor::outlineColourId), juce::Colour (0xff4a403d));
}

TEST (HelpTexts, EnglishGuideHasItsHeadingsInOrderAndTheProductAddress)
{
    ScopedTestHome home;
    const auto guide = HelpTexts::getEnglishGuide();

    const char* const expected[] = {
        "QUELLAR V1.0 - USER GUIDE", "1. GETTING STARTED (STANDALONE)", "2. THE PEDAL (LEFT)", "3. CAB",
        "4. CLEAN", "5. COMP / SUSTAIN", "6. DOUBLER", "7. CHORUS", "8. REVERB", "9. DELAY", "10. OUTPUT",
        "TUNER", "11. PRESETS", "12. STARTUP SETTINGS AND RESET", "13. USING THE VST3 PLUG-IN",
        "14. TROUBLESHOOTING",
    };

    const auto headings = headingsOf (guide);
    ASSERT_EQ (headings.size(), std::size (expected));

    for (size_t i = 0; i < headings.size(); ++i)
    {
        EXPECT_EQ (headings[i].text, expected[i]);
        // Only the title is underlined with '='; every section uses '-'.
        EXPECT_EQ (headings[i].underline, i == 0 ? '=' : '-') << expected[i];
    }

    EXPECT_TRUE (guide.endsWith ("\nSupport and news: https://quellar.example.com\n"));
    EXPECT_FALSE (guide.contains ("{{"));
    // Any byte outside printable ASCII, newline and tab fails this, carriage returns included.
    EXPECT_TRUE (guide.toStdString().find_first_not_of ("\n\t !\"#$%&'()*+,-./0123456789:;<=>?@"
                                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~")
                 == std::string::npos)
        << "the English guide is plain ASCII";
}

TEST (HelpTexts, FrenchGuideIsDecodedAsUtf8WithItsTokensFilled)
{
    ScopedTestHome home;
    const auto guide = HelpTexts::getFrenchGuide();

    const char* const expected[] = {
        "QUELLAR V1.0 - GUIDE D'UTILISATION", "1. PREMIERS PAS (APPLICATION AUTONOME)",
        u8"2. LA PÉDALE (À GAUCHE)", "3. CAB (BAFFLE)", "4. CLEAN (CANAL CLAIR)",
        "5. COMP / SUSTAIN (COMPRESSEUR)", "6. DOUBLER (DOUBLEUR)", "7. CHORUS", "8. REVERB", "9. DELAY",
        "10. OUTPUT (SORTIE)", "ACCORDEUR", "11. PRESETS", u8"12. RÉGLAGES DE DÉMARRAGE ET RÉINITIALISATION",
        "13. UTILISER LE PLUG-IN VST3", u8"14. DÉPANNAGE",
    };

    // Underlines as long as their headings in characters, not in UTF-8 bytes.
    const auto headings = headingsOf (guide);
    ASSERT_EQ (headings.size(), std::size (expected));

    for (size_t i = 0; i < headings.size(); ++i)
        EXPECT_EQ (headings[i].text, juce::String::fromUTF8 (expected[i]));

    EXPECT_TRUE (guide.containsChar (0xe9));  // é
    EXPECT_FALSE (guide.containsChar (0xc3)); // the first byte of é read as a character
    // The replacement character would mark bytes that failed to decode.
    EXPECT_FALSE (guide.containsChar (0xfffd));
    EXPECT_FALSE (guide.contains ("{{"));
    // Either path form passes, because the filled token follows the platform's own path style.
    EXPECT_TRUE (guide.contains ("~/Documents/Quellar/Presets") || guide.contains ("Documents\\Quellar\\Presets"));
    EXPECT_TRUE (guide.trimEnd().endsWith (juce::String::fromUTF8 (u8"Assistance et nouveautés : https://quellar.example.com")));
}

// Both guides send the standalone's user to the menu's "Audio settings..." entry where they tell
// how to open the audio settings and where they list what the MENU button gives.
TEST (HelpTexts, BothGuidesNameTheAudioSettingsEntry)
{
    ScopedTestHome home;

    struct Case { const char* language; juce::String guide; juce::String firstSection, secondSection; };
    const Case cases[] {
        { "English", HelpTexts::getEnglishGuide(), "1. GETTING STARTED (STANDALONE)", "2. THE PEDAL (LEFT)" },
        { "French", HelpTexts::getFrenchGuide(), "1. PREMIERS PAS (APPLICATION AUTONOME)",
          juce::String::fromUTF8 (u8"2. LA PÉDALE (À GAUCHE)") },
    };

    for (const auto& c : cases)
    {
        // The text between the first section's heading and the second one; a missing heading
        // leaves it empty, so the checks fail.
        const auto gettingStarted = c.guide.fromFirstOccurrenceOf (c.firstSection, false, false)
                                        .upToFirstOccurrenceOf (c.secondSection, false, false);
        const auto closing = c.guide.fromLastOccurrenceOf ("MENU", true, false);

        EXPECT_TRUE (gettingStarted.contains ("Audio settings...")) << c.language;
        EXPECT_TRUE (gettingStarted.contains ("Options")) << c.language;
        EXPECT_TRUE (closing.contains ("Audio settings...")) << c.language << ": " << closing;
    }
}

// The guides name this platform's audio systems and where its presets really are.
TEST (HelpTexts, PlatformPartsDescribeThisPlatform)
{
    ScopedTestHome home;

    for (const auto language : { HelpTexts::Language::english, HelpTexts::Language::french })
    {
        // The three tokens are joined by '|' so they can be split again; a filled text holding '|'
        // would break the count of 3 below.
        const auto filled = HelpTexts::fillPlatformTokens ("{{AUDIO_DRIVER_HINT}}|{{AUDIO_PARAGRAPH}}|{{PRESETS_FOLDER}}", language);
        const auto parts = juce::StringArray::fromTokens (filled, "|", "");
        ASSERT_EQ (parts.size(), 3);

        // The driver hint must fit inside a sentence, so it may not span lines.
        EXPECT_FALSE (parts[0].containsChar ('\n'));
        EXPECT_TRUE (parts[1].endsWithChar ('.')) << "whole lines";
       #if JUCE_LINUX
        EXPECT_TRUE (parts[0].contains ("JACK") && parts[0].contains ("ALSA"));
        EXPECT_TRUE (parts[1].contains ("ALSA") && parts[1].contains ("JACK"));
        EXPECT_FALSE (filled.contains ("ASIO") || filled.contains ("Windows"));
        EXPECT_EQ (parts[2], "~/Documents/Quellar/Presets");
       #elif JUCE_WINDOWS
        EXPECT_TRUE (parts[1].contains ("Windows Audio"));
        EXPECT_EQ (parts[2], "Documents\\Quellar\\Presets");
       #endif
    }
}

TEST (HelpTexts, AboutTextStatesTheBundledLicencesTruly)
{
    const auto about = HelpTexts::getAboutText();

    EXPECT_TRUE (about.startsWith ("Quellar V1.0\n\nHigh-gain distortion pedal - standalone and VST3\n\n"));
    EXPECT_TRUE (about.contains ("JUCE"));
    EXPECT_TRUE (about.contains ("FFTW (version 3.3.10)"));
    EXPECT_TRUE (about.contains ("libsamplerate (version 0.2.2), Copyright (c) 2002-2021, Erik de Castro Lopo"));
    EXPECT_TRUE (about.contains ("GNU General Public License version 2 or (at your option) any later version"));
    EXPECT_TRUE (about.contains ("VST is a registered trademark of Steinberg Media Technologies GmbH"));
    EXPECT_TRUE (about.contains ("ASIO is a trademark and software of Steinberg Media Technologies GmbH"));
    EXPECT_TRUE (about.contains ("VST 3 SDK, version 3.7.2"));
    EXPECT_TRUE (about.contains ("Steinberg VST3 License, or alternatively under the terms of the GNU General Public License (GPL) Version 3"));
    // No MIT licence is claimed (the word, not the letters inside "LIMITED").
    for (const auto& word : juce::StringArray::fromTokens (about, " \n(),.;:", ""))
        EXPECT_NE (word, "MIT");
    EXPECT_TRUE (about.contains ("https://quellar.example.com"));

    // The about text has exactly one heading, its title, underlined with '='.
    const auto headings = headingsOf (about);
    ASSERT_EQ (headings.size(), 1u);
    EXPECT_EQ (headings[0].underline, '=');
}
