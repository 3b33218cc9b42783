/*
 * Tests the startup settings file: saving an instance's settings to it, seeding every later
 * instance from it, falling back to factory settings when the file cannot be used, and removing it
 * on reset. Each test works inside a ScopedTestHome, so the file path resolves under a fresh
 * temporary home. A source processor calls saveAsStartup, and a processor built afterwards reads
 * what was written. Settings::of takes a snapshot of a processor, and expectSameSettings compares
 * two snapshots.
 */
#include <gtest/gtest.h>

#include <functional>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#include "tests/SettingsFixture.h"
#include "tests/TestHome.h"

namespace
{
using Access = VarnokAudioProcessorTestAccess;

juce::File startupFile()
{
    return VarnokAudioProcessor::getStartupSettingsFile();
}
} // namespace

TEST (StartupSettings, SavedSettingsSeedEveryNewInstance)
{
    ScopedTestHome home;
    const auto file = startupFile();
    // The path is fixed below HOME. Its folder must not exist yet, so the save has to create it.
    EXPECT_EQ (file, home.getFolder().getChildFile (".config/Quellar/Startup settings.xml"));
    ASSERT_FALSE (file.getParentDirectory().exists());

    VarnokAudioProcessor source;
    moveEverySettingOffDefault (source);
    source.currentPresetIndex = 2;
    const auto saved = Settings::of (source);

    // Saving must leave the source's own settings and its preset index of 2 unchanged.
    ASSERT_TRUE (source.saveAsStartup());
    expectSameSettings (Settings::of (source), saved);
    EXPECT_EQ (source.currentPresetIndex, 2);

    // The file form, and nothing else left in the folder.
    const auto text = file.loadFileAsString();
    // Pins the exact form written: the XML header, CRLF line ends, and a PARAMETERS root whose
    // first attribute is irPath.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS irPath=")) << text;
    EXPECT_TRUE (text.endsWith ("</PARAMETERS>\r\n"));
    // The settings file is the folder's only entry, so no temporary or backup file is left beside
    // it.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A new instance takes every saved setting but not the preset index, which starts at -1.
    VarnokAudioProcessor next;
    expectSameSettings (Settings::of (next), saved);
    EXPECT_EQ (next.currentPresetIndex, -1);
}

TEST (StartupSettings, AnUnusableFileGivesTheFactorySetting)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& file, const juce::String& saved)> make;
        // The loop writes this into the factory expectation. Only the "names only gain" case
        // overrides it, with 3.3, because a file that names gain alone still applies it.
        float expectedGain = 6.0f;
    };

    // Each case breaks the file in its own way, most of them starting from text that a real save
    // wrote. "Far larger" inserts 2 << 20 = 2,097,152 spaces. The pipe case covers the risk that
    // construction could block forever instead of falling back.
    const Case cases[] = {
        { "a folder", [] (auto& f, auto&) { f.createDirectory(); } },
        { "empty", [] (auto& f, auto&) { f.replaceWithText ({}); } },
        { "cut in half", [] (auto& f, auto& s) { f.replaceWithText (s.substring (0, s.length() / 2)); } },
        { "cut in the root tag", [] (auto& f, auto& s) { f.replaceWithText (s.upToFirstOccurrenceOf ("tunerRef", false, false)); } },
        { "wrong root", [] (auto& f, auto& s) { f.replaceWithText (s.replace ("PARAMETERS", "SETTINGS")); } },
        { "not XML", [] (auto& f, auto&) { f.replaceWithText ("gain = 3"); } },
        { "processing instruction", [] (auto& f, auto& s) { f.replaceWithText (s.replace ("<PARAM ", "<?x?>a<PARAM ")); } },
        { "binary", [] (auto& f, auto&) { const char bytes[] = { '\xff', '\xfe', '<', '\0', '\x80' }; f.replaceWithData (bytes, sizeof (bytes)); } },
        { "names only gain", [] (auto& f, auto&) { f.replaceWithText ("<PARAMETERS><PARAM id=\"gain\" value=\"3.3\"/></PARAMETERS>"); }, 3.3f },
        { "far larger than settings can be", [] (auto& f, auto& s) { f.replaceWithText (s.replace ("<PARAM ", juce::String::repeatedString (" ", 2 << 20) + "<PARAM ")); } },
       #if ! JUCE_WINDOWS
        // Opening a pipe waits for a writer that never comes: the host would hang creating us.
        { "a pipe", [] (auto& f, auto&) { mkfifo (f.getFullPathName().toRawUTF8(), 0600); } },
       #endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own home. A real save supplies genuine text, and the file is then
        // deleted so that make starts with nothing at the path.
        ScopedTestHome home;
        juce::String saved;
        {
            VarnokAudioProcessor source;
            moveEverySettingOffDefault (source);
            ASSERT_TRUE (source.saveAsStartup());
            saved = startupFile().loadFileAsString();
            startupFile().deleteFile();
        }

        c.make (startupFile(), saved);

        // Construction is what reads the startup file, so this line is where a bad file must be
        // rejected.
        VarnokAudioProcessor processor;
        auto expected = Settings::factory();
        expected.raw["gain"] = c.expectedGain;
        expectSameSettings (Settings::of (processor), expected);
        EXPECT_EQ (processor.currentPresetIndex, -1);
    }
}

TEST (StartupSettings, ResetReturnsToTheFactorySettingAndRemovesTheFile)
{
    for (const bool withFile : { true, false })
    {
        SCOPED_TRACE (withFile ? "with a startup file" : "without a startup file");
        ScopedTestHome home;

        VarnokAudioProcessor processor;
        // 445.0f is the tuner reference, the one setting that reset keeps.
        moveEverySettingOffDefault (processor, 0.37f, juce::File ("/data/IR/cab.wav"), 445.0f);
        setRaw (processor, "cabModel", 11.0f);

        if (withFile)
            ASSERT_TRUE (processor.saveAsStartup());

        // State outside the parameters is also moved: preset 3 and loaded cab 11 must return to
        // -1, while tunerMuteOutput must stay false.
        processor.tunerMuteOutput = false;
        processor.currentPresetIndex = 3;
        Access::setLoadedCabIndex (processor, 11);

        processor.resetToFactory();

        auto expected = Settings::factory();
        expected.tunerRef = 445.0f; // the tuner's own setting stays
        expectSameSettings (Settings::of (processor), expected);
        EXPECT_FALSE (processor.tunerMuteOutput.load());
        EXPECT_EQ (processor.currentPresetIndex, -1);
        EXPECT_EQ (Access::loadedCabIndex (processor), -1);
        EXPECT_FALSE (startupFile().exists());

        // With the file gone, a new instance is fully factory, including the tuner reference
        // rather than 445.
        VarnokAudioProcessor later;
        expectSameSettings (Settings::of (later), Settings::factory());
    }
}

TEST (StartupSettings, SaveFailsWhenTheFileCannotBeWritten)
{
    ScopedTestHome home;
    // The startup path is made a non-empty folder, so the save cannot replace it with a file.
    ASSERT_TRUE (startupFile().getChildFile ("kept.txt").create()); // a folder that is not empty

    VarnokAudioProcessor processor;
    moveEverySettingOffDefault (processor);
    const auto before = Settings::of (processor);

    EXPECT_FALSE (processor.saveAsStartup());
    expectSameSettings (Settings::of (processor), before);
    EXPECT_TRUE (startupFile().isDirectory());
    // The parent's single child is that folder itself.
    EXPECT_EQ (startupFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file left behind";
}
