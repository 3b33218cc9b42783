/*
 * Checks that a preset library whose settings source returns no XML refuses each kind of save:
 * over an existing preset, as a new preset, and as startup settings. Each case runs in its own
 * temporary home. It seeds one preset file and one startup file, rescans, and selects the seeded
 * preset. It then counts how often the source was asked and compares files, folders, list and
 * selection afterwards.
 */
#include <gtest/gtest.h>

#include <functional>

#include "processor/state/PresetLibrary.h"
#include "tests/TestHome.h"

// A processor always has a setting to give; a library can be left without one. Every save must
// then fail before it touches a file: the previous preset and startup settings stay as they were,
// no new or temporary file appears, and the list and the selection stay.
TEST (PresetLibrary, WithNoSettingToGiveEverySaveLeavesTheFilesTheListAndTheSelection)
{
    // One kind of save: a label for the failure trace and the call, which returns whether the save
    // succeeded.
    struct Case
    {
        const char* what;
        std::function<bool (PresetLibrary&)> save;
    };

    const Case cases[] = {
        { "over a preset",   [] (PresetLibrary& l) { return l.savePreset ("Kept"); } },
        { "a new preset",    [] (PresetLibrary& l) { return l.savePreset ("New"); } },
        { "startup",         [] (PresetLibrary& l) { return l.saveAsStartup(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh home per case, so a file written by one case cannot hide or imitate a write made
        // by another.
        ScopedTestHome home;

        // The two texts differ in tunerRef, so startup text written over the preset, or the
        // reverse, shows up as a mismatch.
        const juce::String keptText ("<PARAMETERS tunerRef=\"441.0\"/>");
        const juce::String startupText ("<PARAMETERS tunerRef=\"442.0\"/>");
        const auto kept = PresetLibrary::getUserPresetFolder().getChildFile ("Kept.qvlpreset");
        const auto startup = PresetLibrary::getStartupSettingsFile();
        ASSERT_TRUE (kept.getParentDirectory().createDirectory());
        ASSERT_TRUE (startup.getParentDirectory().createDirectory());
        ASSERT_TRUE (kept.replaceWithText (keptText));
        ASSERT_TRUE (startup.replaceWithText (startupText));

        juce::Array<PresetEntry> presets;
        int selected = -1;
        int asked = 0;
        // The first callback counts its calls and always returns an empty pointer. The other two
        // fail the test if the library tries to apply any XML.
        PresetLibrary library (presets, selected,
                               { [&asked] { ++asked; return std::unique_ptr<juce::XmlElement>(); },
                                 [] (const juce::XmlElement&) { ADD_FAILURE() << "nothing is applied"; },
                                 [] (const juce::XmlElement&) { ADD_FAILURE() << "nothing is applied"; return false; } });
        // The library starts with an empty list; rescanning fills presets from the user folder, so
        // that Kept can be found and selected.
        library.rescanPresets();
        const auto keptIndex = library.findUserPreset ("Kept");
        ASSERT_GE (keptIndex, 0);
        selected = keptIndex;
        const auto listed = presets.size();

        EXPECT_FALSE (c.save (library));
        // A count of exactly one also rules out a second request for the setting within the same
        // save.
        EXPECT_EQ (asked, 1) << "the save got as far as asking for the setting";

        EXPECT_EQ (kept.loadFileAsString(), keptText);
        EXPECT_EQ (startup.loadFileAsString(), startupText);
        // One entry in each folder also means that the preset folder and the startup file's folder
        // are different folders in this home.
        EXPECT_EQ (kept.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_EQ (startup.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_EQ (presets.size(), listed);
        EXPECT_EQ (presets[keptIndex].filePath, kept);
        EXPECT_EQ (selected, keptIndex);
    }
}
