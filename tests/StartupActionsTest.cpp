#include "tests/EditorFixture.h"
#include "tests/SettingsFixture.h"

// "Save as startup" in the window. The reset, which asks first, is answered on a virtual
// display (EditorDialogsOnScreenTest).
using StartupActions = EditorFixture;

TEST_F (StartupActions, SaveAsStartupSaysSoAndNewInstancesStartFromIt)
{
    moveEverySettingOffDefault (processor);
    ASSERT_TRUE (processor.loadPreset (2));
    setParameter ("gain", 1.23f);
    const auto saved = Settings::of (processor);

    // Pressed twice: the file is replaced and the text is the same.
    for (int press = 0; press < 2; ++press)
    {
        Access::saveStartupButton (*editor).onClick();
        EXPECT_EQ (Access::statusLabel (*editor).getText(), "Settings saved: they will load at next launch.");
        EXPECT_EQ (Access::presetBox (*editor).getSelectedId(), 0) << "the box is not touched";
        EXPECT_EQ (processor.currentPresetIndex, 2);
    }

    VarnokAudioProcessor next;
    expectSameSettings (Settings::of (next), saved);
    EXPECT_EQ (next.currentPresetIndex, -1);
}

TEST_F (StartupActions, ASettingsFileThatCannotBeWrittenIsReported)
{
    // A file where the settings folder should be: the folder cannot be made.
    const auto folder = VarnokAudioProcessor::getStartupSettingsFile().getParentDirectory();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    setParameter ("gain", 1.23f);
    Access::saveStartupButton (*editor).onClick();

    EXPECT_EQ (Access::statusLabel (*editor).getText(), "Could not save the settings.");
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    EXPECT_FLOAT_EQ (rawValue ("gain"), 1.23f);
}
