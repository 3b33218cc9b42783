#include "tests/EditorFixture.h"
#include "tests/TestWaveFile.h"

// The cabinet line under "Load IR..." and what a file chosen in the dialog does. The dialog
// itself is driven on a virtual display (EditorDialogsOnScreenTest); here the chosen file is
// handed over as the dialog hands it.
namespace
{
const juce::String hint = "No external IR: click \"Load IR...\"";
} // namespace

class CabinetLabel : public EditorFixture
{
protected:
    juce::String label()
    {
        editor->timerCallback();
        return Access::irInfoLabel (*editor).getText();
    }

    juce::File wave (const juce::String& name)
    {
        const auto file = home.getFolder().getChildFile (name);
        EXPECT_TRUE (writeTestWave (file));
        return file;
    }
};

TEST_F (CabinetLabel, NamesTheCabinetInUseOrTheUsersFileOrGivesTheHint)
{
    enum class FileState { none, loaded, deletedSince };

    struct Case { bool cleanOn; int cabModel, cleanCabModel; FileState file; const char* expected; };
    const Case cases[] {
        { false, 0, 11, FileState::none, "Quellar cab: 4x12 Modern" },
        { false, 7, 0, FileState::none, "Quellar cab: 2x12 Crystal" },
        { true, 11, 10, FileState::loaded, "Quellar cab: 4x12 '80s Brown" },   // the clean channel's cabinet
        { false, 11, 3, FileState::none, nullptr },
        { false, 11, 3, FileState::loaded, "External IR: My Cab.wav" },
        { true, 2, 11, FileState::loaded, "External IR: My Cab.wav" },
        { false, 11, 0, FileState::deletedSince, nullptr },
        { true, 0, 11, FileState::deletedSince, nullptr },
    };

    EXPECT_EQ (Access::irInfoLabel (*editor).getText(), "Quellar cab: 4x12 Modern") << "set when the window opens";

    for (const auto& c : cases)
    {
        processor.resetToFactory();
        setParameter ("cleanOn", c.cleanOn ? 1.0f : 0.0f);

        if (c.file != FileState::none)
        {
            const auto file = wave ("My Cab.wav");
            Access::useChosenIrFile (*editor, file);

            if (c.file == FileState::deletedSince)
            {
                ASSERT_TRUE (file.deleteFile());
            }
        }

        setParameter ("cabModel", static_cast<float> (c.cabModel));
        setParameter ("cleanCabModel", static_cast<float> (c.cleanCabModel));
        processor.timerCallback();

        EXPECT_EQ (label(), c.expected != nullptr ? juce::String (c.expected) : hint)
            << "clean " << c.cleanOn << ", cab " << c.cabModel << ", clean cab " << c.cleanCabModel;
    }
}

TEST_F (CabinetLabel, AChosenWaveBecomesTheActiveCabinetAndItsNameShowsAtOnce)
{
    setParameter ("cabModel", 11.0f);
    processor.timerCallback();
    ASSERT_EQ (label(), hint);

    const auto file = wave ("room.wav");
    Access::useChosenIrFile (*editor, file);

    EXPECT_EQ (Access::irInfoLabel (*editor).getText(), "External IR: room.wav") << "without waiting for the timer";
    EXPECT_EQ (processor.getExternalIrPath(), file);

    // With the clean channel on, the clean cabinet takes the file and the other stays.
    setParameter ("cabModel", 4.0f);
    setParameter ("cleanOn", 1.0f);
    Access::useChosenIrFile (*editor, wave ("clean room.wav"));

    EXPECT_EQ (rawValue ("cleanCabModel"), 11.0f);
    EXPECT_EQ (rawValue ("cabModel"), 4.0f);
    EXPECT_EQ (Access::irInfoLabel (*editor).getText(), "External IR: clean room.wav");
}

TEST_F (CabinetLabel, AFolderOrAMissingFileChangesNothing)
{
    const auto loaded = wave ("cab.wav");
    Access::useChosenIrFile (*editor, loaded);
    setParameter ("cabModel", 5.0f);
    processor.timerCallback();
    const auto before = label();

    const auto folder = home.getFolder().getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& chosen : { home.getFolder().getChildFile ("missing.wav"), folder, juce::File() })
    {
        Access::useChosenIrFile (*editor, chosen);
        EXPECT_EQ (rawValue ("cabModel"), 5.0f) << chosen.getFullPathName();
        EXPECT_EQ (processor.getExternalIrPath(), loaded) << chosen.getFullPathName();
        EXPECT_EQ (Access::irInfoLabel (*editor).getText(), before) << chosen.getFullPathName();
    }
}

#if ! JUCE_WINDOWS
// Where names are case-sensitive, cab.wav and Cab.wav are two files: choosing the other one
// loads it and the label follows.
TEST_F (CabinetLabel, FilesWhoseNamesDifferInCaseAreTwoFiles)
{
    const auto lower = wave ("cab.wav");
    const auto upper = wave ("Cab.wav");

    Access::useChosenIrFile (*editor, lower);
    EXPECT_EQ (label(), "External IR: cab.wav");

    Access::useChosenIrFile (*editor, upper);
    EXPECT_EQ (label(), "External IR: Cab.wav");
    EXPECT_EQ (processor.getExternalIrPath().getFullPathName(), upper.getFullPathName());

    ASSERT_TRUE (upper.deleteFile());
    EXPECT_EQ (label(), hint) << "the file in use is gone, though cab.wav is still there";
}
#endif
