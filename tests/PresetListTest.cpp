/*
 * Tests how the processor builds, loads, saves and deletes its preset list. The list holds fifteen
 * factory entries first, then user files from the preset folder in natural order. Each test runs
 * in its own temporary home and writes files straight into the folder. It then checks presets,
 * currentPresetIndex and the settings, using the fixture's helpers to move every setting off its
 * default and to compare snapshots. Loads, saves and deletes that fail are checked to leave the
 * list, the selection and the settings unchanged.
 */
#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#include "tests/SettingsFixture.h"
#include "tests/TestHome.h"

namespace
{
using Access = VarnokAudioProcessorTestAccess;

// Number of factory entries; the first user preset sits at this index in processor.presets.
constexpr int numFactory = 15;

juce::File presetFolder()
{
    return VarnokAudioProcessor::getUserPresetFolder();
}

// Writes a user preset file straight into the folder, as another instance or the user would.
juce::File writeUserFile (const juce::String& fileName, const juce::String& text = "<PARAMETERS/>")
{
    // The folder is created first, since a file cannot be written into a folder that does not
    // exist yet.
    const auto file = presetFolder().getChildFile (fileName);
    EXPECT_TRUE (file.getParentDirectory().createDirectory());
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}

juce::String presetWithGain (float gain)
{
    // A preset holding only a gain value, so that reading gain back shows which file was loaded.
    return "<PARAMETERS><PARAM id=\"gain\" value=\"" + juce::String (gain) + "\"/></PARAMETERS>";
}

juce::StringArray userNames (const VarnokAudioProcessor& processor)
{
    juce::StringArray names;

    // Skips the factory block and checks that nothing after it is marked as factory, so a factory
    // entry out of place fails here.
    for (int i = numFactory; i < processor.presets.size(); ++i)
    {
        EXPECT_FALSE (processor.presets[i].isFactory);
        names.add (processor.presets[i].name);
    }

    return names;
}

float raw (const VarnokAudioProcessor& processor, const char* id)
{
    // Reads the parameter's stored value in its own units, not the host's normalised 0 to 1 value.
    return processor.valueTreeState.getRawParameterValue (id)->load();
}
} // namespace

TEST (PresetList, FactoryPresetsComeFirstThenUserPresetsInNaturalOrder)
{
    ScopedTestHome home;

    {
        // A processor made before any user file exists lists only the factory entries and has
        // nothing selected.
        VarnokAudioProcessor empty;
        const juce::StringArray factoryNames { "Modern Metal Rhythm", "Heavy Metal Rhythm", "Ultimate Power lead",
                                               "Ultimate 80's lead", "Industrial Metal", "80s Hard Rock", "80s Brown Lead",
                                               "Modern Crunch", "Heavy lead", "Modern lead", "Ultimate lead", "Crystal Clean",
                                               "Clean Ambient", "Clean Horizon", "Simple Clean" };
        ASSERT_EQ (empty.presets.size(), numFactory);

        for (int i = 0; i < numFactory; ++i)
        {
            EXPECT_EQ (empty.presets[i].name, factoryNames[i]);
            EXPECT_TRUE (empty.presets[i].isFactory);
            EXPECT_EQ (empty.presets[i].resourceIndex, i);
            // Factory entries come from resources: resourceIndex equals their position and
            // filePath stays empty.
            EXPECT_TRUE (empty.presets[i].filePath.getFullPathName().isEmpty());
        }

        EXPECT_EQ (empty.currentPresetIndex, -1);
    }

    // Mixed case and digits test natural order, giving Riff 1, riff 2, Riff 10 rather than plain
    // text order. The old .vkpreset extension is listed and a leading-dot name is kept. notes.txt
    // and the .bak file are ignored.
    for (const auto* name : { "Riff 10.qvlpreset", "riff 2.qvlpreset", "Riff 1.qvlpreset", "01 Lead.qvlpreset",
                              "Old.vkpreset", ".hidden.qvlpreset", "notes.txt", "Riff 10.qvlpreset.bak" })
        writeUserFile (name);

    // A folder with the preset extension and a preset in a subfolder are both left out: only plain
    // files directly inside the folder count.
    presetFolder().getChildFile ("A folder.qvlpreset").createDirectory();
    presetFolder().getChildFile ("Deeper").getChildFile ("Nested.qvlpreset").create();

    VarnokAudioProcessor processor;
    EXPECT_EQ (userNames (processor), juce::StringArray (".hidden", "01 Lead", "Old", "Riff 1", "riff 2", "Riff 10"));
    EXPECT_EQ (processor.presets.getLast().filePath.getFullPathName(),
               presetFolder().getChildFile ("Riff 10.qvlpreset").getFullPathName());
    // User entries carry -1 as resourceIndex.
    EXPECT_EQ (processor.presets.getLast().resourceIndex, -1);
}

TEST (PresetList, LoadingAFactoryPresetKeepsTheGuitarInput)
{
    ScopedTestHome home;

    // Gain, cabinet and delay switch of each factory preset; 08 names the delay without values.
    struct Row { float gain; float cabModel; float delayOn; };
    // Expected gain, cabinet model and delay switch after loading each factory preset, in list
    // order.
    const Row rows[numFactory] = {
        { 7.5f, 0, 0 }, { 7.0f, 2, 0 }, { 10.0f, 8, 1 }, { 10.0f, 9, 1 }, { 8.0f, 8, 0 },
        { 6.5f, 9, 0 }, { 7.0f, 10, 1 }, { 5.04f, 0, 0 }, { 10.0f, 2, 1 }, { 7.4f, 1, 1 },
        { 8.56f, 2, 1 }, { 2.0f, 0, 0 }, { 2.0f, 0, 1 }, { 2.0f, 0, 1 }, { 2.0f, 0, 0 },
    };

    VarnokAudioProcessor processor;

    for (int i = 0; i < numFactory; ++i)
    {
        SCOPED_TRACE (processor.presets[i].name);
        // Every setting is moved away first, including an external impulse-response file and a
        // tuner reference of 447. Each value checked below therefore shows that the load set it.
        moveEverySettingOffDefault (processor, 0.9f, juce::File ("/data/IR/cab.wav"), 447.0f);
        // Input is set to 1, so finding it unchanged after the load shows that presets leave the
        // input alone.
        setRaw (processor, "input", 1.0f);
        // A cabinet index of 6 is set so that the load must clear it to -1.
        Access::setLoadedCabIndex (processor, 6);

        ASSERT_TRUE (processor.loadPreset (i));

        EXPECT_FLOAT_EQ (raw (processor, "gain"), rows[i].gain);
        EXPECT_FLOAT_EQ (raw (processor, "cabModel"), rows[i].cabModel);
        EXPECT_FLOAT_EQ (raw (processor, "delayOn"), rows[i].delayOn);
        EXPECT_FLOAT_EQ (raw (processor, "input"), 1.0f);
        // 440 is also the fresh processor's tuner reference, so a factory load resets the tuner to
        // it.
        EXPECT_FLOAT_EQ (processor.tunerReferenceHz.load(), 440.0f);
        EXPECT_TRUE (Access::externalIrPath (processor).getFullPathName().isEmpty());
        EXPECT_EQ (Access::loadedCabIndex (processor), -1);
        EXPECT_EQ (processor.currentPresetIndex, i);
    }

    // 08 leaves the delay at its defaults, whatever it was before.
    ASSERT_TRUE (processor.loadPreset (7));
    EXPECT_FLOAT_EQ (raw (processor, "delayMix"), 25.0f);
    EXPECT_FLOAT_EQ (raw (processor, "delayTime"), 400.0f);
    EXPECT_FLOAT_EQ (raw (processor, "delayFeedback"), 35.0f);
}

TEST (PresetList, APresetThatCannotBeReadChangesNothing)
{
    ScopedTestHome home;
    // Each file fails in its own way: cut-off XML, an empty file, a file deleted after the scan,
    // the wrong root element, and a processing instruction before text. The last one adds 2 << 20,
    // that is 2,097,152, spaces of padding before an otherwise valid gain.
    writeUserFile ("Broken.qvlpreset", "<PARAMETERS><PARAM id=\"gain\"");
    writeUserFile ("Cut.qvlpreset", "<PARAMETERS tunerRef=\"431\"");
    writeUserFile ("Empty.qvlpreset", {});
    writeUserFile ("Gone.qvlpreset", presetWithGain (1.0f));
    writeUserFile ("Other root.qvlpreset", "<SETTINGS><PARAM id=\"gain\" value=\"1\"/></SETTINGS>");
    writeUserFile ("Stalls the parser.qvlpreset", "<PARAMETERS><?x?>a</PARAMETERS>");
    writeUserFile ("Too large.qvlpreset", "<PARAMETERS>" + juce::String::repeatedString (" ", 2 << 20)
                                              + "<PARAM id=\"gain\" value=\"1\"/></PARAMETERS>");
   #if ! JUCE_WINDOWS
    // Opening a pipe would wait for a writer forever, with the window frozen.
    mkfifo (presetFolder().getChildFile ("Pipe.qvlpreset").getFullPathName().toRawUTF8(), 0600);
   #endif

   #if JUCE_WINDOWS
    // The pipe is made only off Windows, so one fewer unreadable entry is listed there.
    constexpr int numUnreadable = 7;
   #else
    constexpr int numUnreadable = 8;
   #endif

    VarnokAudioProcessor processor;
    // Files are listed even when their content cannot be used. Gone is deleted only after the
    // scan, so its entry points at a missing file.
    ASSERT_EQ (processor.presets.size(), numFactory + numUnreadable);
    presetFolder().getChildFile ("Gone.qvlpreset").deleteFile();

    moveEverySettingOffDefault (processor);
    // Factory entry 2 is selected by hand, so that any load moving the selection would show.
    processor.currentPresetIndex = 2;
    const auto before = Settings::of (processor);

    // The index runs -1, then jumps to numFactory and on to presets.size(). That covers one
    // out-of-range value on each side and every unreadable user entry, and skips the factory
    // indices 0 to 14.
    for (int index = -1; index <= processor.presets.size(); index = index < 0 ? numFactory : index + 1)
    {
        EXPECT_FALSE (processor.loadPreset (index)) << index;
        expectSameSettings (Settings::of (processor), before);
        EXPECT_EQ (processor.currentPresetIndex, 2);
    }
}

TEST (PresetList, SavedNamesLandInThePresetFolder)
{
    // typed is what the user enters and saved is the expected preset name, empty when the save
    // must be refused. existing saves a preset of that name first.
    struct Case { juce::String typed; juce::String saved; bool existing = false; };
    const juce::String longName = juce::String::repeatedString ("Lead", 50);
    // The cases cover trimming spaces, dropping slash, colon and question mark, refusing names
    // that end up empty or begin with a dot, and keeping a tilde. They also cut 200 characters
    // ("Lead" times 50) to 128, overwrite an existing name, and allow a user preset named like a
    // factory one.
    const Case cases[] = {
        { "  Crunch Lead  ", "Crunch Lead" },
        { "A/B: test?", "AB test" },
        { "###", {} },
        { "/?", {} },
        { "~backup", "~backup" },
        { "..", {} },                  // a hidden file, which the list would not show
        { ".x", {} },
        { longName, longName.substring (0, 128) },
        { "Crunch Lead", "Crunch Lead", true },
        { "Heavy lead", "Heavy lead" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        ScopedTestHome home;
        VarnokAudioProcessor processor;

        // Saving first makes the second save replace a file rather than create one; the list must
        // still end with a single entry.
        if (c.existing)
            ASSERT_TRUE (processor.savePreset (c.typed));

        moveEverySettingOffDefault (processor);
        // The selection is at 3 beforehand. A refused save keeps it; a successful save moves it to
        // the new entry at numFactory.
        processor.currentPresetIndex = 3;
        const auto saved = processor.savePreset (c.typed);

        if (c.saved.isEmpty())
        {
            EXPECT_FALSE (saved);
            EXPECT_EQ (processor.currentPresetIndex, 3);
            EXPECT_EQ (processor.presets.size(), numFactory);
            EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
            continue;
        }

        ASSERT_TRUE (saved);
        EXPECT_EQ (userNames (processor), juce::StringArray (c.saved));
        EXPECT_EQ (processor.currentPresetIndex, numFactory);
        EXPECT_EQ (processor.findUserPreset (c.saved), numFactory);

        // Inside the folder, and nothing anywhere else in the home folder.
        const auto file = presetFolder().getChildFile ("./" + c.saved + ".qvlpreset");
        // 443.5 is the tuner reference left by moveEverySettingOffDefault called with no
        // arguments, so finding it shows that the file holds the current settings.
        EXPECT_TRUE (file.loadFileAsString().contains ("tunerRef=\"443.5\""));
        EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        // A recursive count over the whole home finds exactly one file, so no temporary or stray
        // file remains outside the folder either.
        EXPECT_EQ (home.getFolder().findChildFiles (juce::File::findFiles, true).size(), 1);

        // What was saved comes back.
        auto expected = Settings::of (processor);
        // The reset comes first, so the load, not leftover state, must bring every value back.
        processor.resetToFactory();
        expected.raw["input"] = 0.0f; // the input is not part of a preset
        ASSERT_TRUE (processor.loadPreset (numFactory));
        expectSameSettings (Settings::of (processor), expected);
    }
}

TEST (PresetList, NamesDifferingInCaseAreTwoPresetsWhereTheFileSystemSaysSo)
{
    // On a case-insensitive file system Riff and riff are one file, so the test runs only where
    // names differ by case.
    if (! juce::File::areFileNamesCaseSensitive())
        GTEST_SKIP() << "one file for both names here";

    ScopedTestHome home;
    VarnokAudioProcessor processor;
    // An older-extension file whose base name matches the lower-case save. Saving beside it must
    // neither overwrite it nor drop it from the list.
    const auto older = writeUserFile ("riff.vkpreset", presetWithGain (9.0f));

    setRaw (processor, "gain", 1.0f);
    ASSERT_TRUE (processor.savePreset ("Riff"));
    const auto riff = presetFolder().getChildFile ("Riff.qvlpreset");
    ASSERT_EQ (processor.presets[processor.currentPresetIndex].filePath.getFullPathName(), riff.getFullPathName());

    setRaw (processor, "gain", 2.0f);
    ASSERT_TRUE (processor.savePreset ("riff"));
    const auto lowerRiff = presetFolder().getChildFile ("riff.qvlpreset");
    ASSERT_EQ (processor.presets[processor.currentPresetIndex].filePath.getFullPathName(), lowerRiff.getFullPathName());
    // Three user entries: Riff, riff, and the older riff.vkpreset.
    EXPECT_EQ (userNames (processor).size(), 3);

    for (const auto& [file, gain] : { std::pair { riff, 1.0f }, std::pair { lowerRiff, 2.0f }, std::pair { older, 9.0f } })
    {
        // If no entry matches, index stays -1, so loadPreset fails and the assertion names the
        // file.
        int index = -1;

        for (int i = 0; i < processor.presets.size(); ++i)
            if (processor.presets[i].filePath == file)
                index = i;

        ASSERT_TRUE (processor.loadPreset (index)) << file.getFileName();
        EXPECT_FLOAT_EQ (raw (processor, "gain"), gain) << file.getFileName();
    }
}

TEST (PresetList, OnlyUserPresetsCanBeDeleted)
{
    ScopedTestHome home;
    writeUserFile ("Mine.qvlpreset");
    writeUserFile ("Gone.qvlpreset");

    VarnokAudioProcessor processor;
    ASSERT_EQ (userNames (processor), juce::StringArray ("Gone", "Mine"));
    // Factory entry 4 is selected, to show that refused deletes leave the selection alone.
    processor.currentPresetIndex = 4;

    // The indices are before the factory block, the first and last factory entries, and one past
    // the two user entries; each must be refused.
    for (const auto index : { -1, 0, numFactory - 1, numFactory + 2 })
    {
        EXPECT_FALSE (processor.deleteUserPreset (index)) << index;
        EXPECT_EQ (processor.presets.size(), numFactory + 2);
        EXPECT_EQ (processor.currentPresetIndex, 4);
    }

    // A file already gone counts as deleted.
    presetFolder().getChildFile ("Gone.qvlpreset").deleteFile();
    // Gone is first in natural order, at numFactory. Deleting it removes the entry and clears the
    // selection to -1, even though factory entry 4 was selected.
    EXPECT_TRUE (processor.deleteUserPreset (numFactory));
    EXPECT_EQ (userNames (processor), juce::StringArray ("Mine"));
    EXPECT_EQ (processor.currentPresetIndex, -1);

    // After Gone's removal, Mine has moved down to numFactory.
    EXPECT_TRUE (processor.deleteUserPreset (numFactory));
    EXPECT_FALSE (presetFolder().getChildFile ("Mine.qvlpreset").exists());
    EXPECT_EQ (processor.presets.size(), numFactory);
}

TEST (PresetList, AFailedSaveKeepsTheListAndTheSelection)
{
    ScopedTestHome home;
    // A folder that is not empty where the file would go cannot be replaced.
    presetFolder().getChildFile ("Blocked.qvlpreset").getChildFile ("inside").create();
    writeUserFile ("Kept.qvlpreset");

    VarnokAudioProcessor processor;
    processor.currentPresetIndex = numFactory;

    EXPECT_FALSE (processor.savePreset ("Blocked"));
    EXPECT_EQ (userNames (processor), juce::StringArray ("Kept"));
    EXPECT_EQ (processor.currentPresetIndex, numFactory);
    // The two entries are the Blocked folder and Kept.
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "no temporary file left";
}

TEST (PresetList, ADeleteThatFailsChangesNothing)
{
    ScopedTestHome home;
    writeUserFile ("Stuck.qvlpreset");
    writeUserFile ("Other.qvlpreset");

    VarnokAudioProcessor processor;
    // The entries are ordered Other then Stuck, so numFactory + 1 selects Stuck.
    ASSERT_TRUE (processor.loadPreset (numFactory + 1));

    // Behind the list's back the file became a folder with something in it, and a new file came.
    const auto stuck = presetFolder().getChildFile ("Stuck.qvlpreset");
    ASSERT_TRUE (stuck.deleteFile());
    ASSERT_TRUE (stuck.getChildFile ("inside").create());
    writeUserFile ("New.qvlpreset");

    // The stale entry still points at Stuck.qvlpreset, which is now a non-empty folder, so the
    // delete fails.
    EXPECT_FALSE (processor.deleteUserPreset (numFactory + 1));
    EXPECT_EQ (userNames (processor), juce::StringArray ("Other", "Stuck")) << "not rescanned";
    EXPECT_EQ (processor.currentPresetIndex, numFactory + 1);
}
