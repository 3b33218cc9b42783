/*
 * Drives the editor's cabinet label and status line through the editor fixture, handing files to
 * Access::useChosenIrFile as the load dialog would. CabinetLabel adds label(), which ticks the
 * editor's timer before reading the text, and wave(), which writes a test wave into the fixture's
 * home folder. Parameter changes are followed by processor.timerCallback() so the processor acts
 * on them before the editor is asked. Separate tests cover the label table, the immediate update
 * on a chosen file, rejected choices, case-sensitive names and refusal messages in the status
 * line.
 */
#include "tests/EditorFixture.h"
#include "tests/TestWaveFile.h"

#include <functional>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

// The cabinet line under "Load IR..." and what a file chosen in the dialog does. The dialog
// itself is driven on a virtual display (EditorDialogsOnScreenTest); here the chosen file is
// handed over as the dialog hands it.
namespace
{
// Expected text when the selected cabinet is the external slot (value 11 below) and no file is in
// use, including a file deleted since it was chosen.
const juce::String hint = "No external IR: click \"Load IR...\"";
} // namespace

class CabinetLabel : public EditorFixture
{
protected:
    juce::String label()
    {
        // Ticks first so the text reflects the latest processor state; tests that read the label
        // directly check what is set without a tick.
        editor->timerCallback();
        return Access::irInfoLabel (*editor).getText();
    }

    juce::File wave (const juce::String& name)
    {
        // Written in the fixture's home folder; a failed write is recorded as a failure, but the
        // path is still returned.
        const auto file = home.getFolder().getChildFile (name);
        EXPECT_TRUE (writeTestWave (file));
        return file;
    }
};

TEST_F (CabinetLabel, NamesTheCabinetInUseOrTheUsersFileOrGivesTheHint)
{
    // none: no file chosen; loaded: chosen as the dialog would hand it; deletedSince: chosen, then
    // removed before the parameters are set.
    enum class FileState { none, loaded, deletedSince };

    // cabModel and cleanCabModel take values 0 to 11, where 11 selects the external file; a null
    // expected means the hint.
    struct Case { bool cleanOn; int cabModel, cleanCabModel; FileState file; const char* expected; };
    // With cleanOn, the clean channel's cabinet decides the label, so {true, 11, 10, loaded} names
    // '80s Brown despite the loaded file, while {true, 2, 11, loaded} names the file.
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

    // Read without label(), so no timer tick runs.
    EXPECT_EQ (Access::irInfoLabel (*editor).getText(), "Quellar cab: 4x12 Modern") << "set when the window opens";

    for (const auto& c : cases)
    {
        // Each case starts from factory settings so a previous case's file or parameters cannot
        // carry over.
        processor.resetToFactory();
        setParameter ("cleanOn", c.cleanOn ? 1.0f : 0.0f);

        if (c.file != FileState::none)
        {
            const auto file = wave ("My Cab.wav");
            // Choosing a file moves the active cabinet to the external slot, so the case's cabinet
            // values are set only afterwards.
            Access::useChosenIrFile (*editor, file);

            if (c.file == FileState::deletedSince)
            {
                ASSERT_TRUE (file.deleteFile());
            }
        }

        setParameter ("cabModel", static_cast<float> (c.cabModel));
        setParameter ("cleanCabModel", static_cast<float> (c.cleanCabModel));
        // Lets the processor act on the new parameters and on whether the file still exists,
        // before the editor tick inside label().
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

    // Read directly, with no timer tick, to show that a chosen file updates the label at once.
    EXPECT_EQ (Access::irInfoLabel (*editor).getText(), "External IR: room.wav") << "without waiting for the timer";
    EXPECT_EQ (processor.getExternalIrPath(), file);

    // With the clean channel on, the clean cabinet takes the file and the other stays.
    setParameter ("cabModel", 4.0f);
    setParameter ("cleanOn", 1.0f);
    // With cleanOn set, the choice goes to cleanCabModel, which becomes 11, while cabModel keeps
    // 4.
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
    // Label with a built-in cabinet selected while cab.wav remains the loaded path.
    const auto before = label();

    const auto folder = home.getFolder().getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    // A missing path, a directory named like a wave, and a default File with an empty path; each
    // must leave cabModel, the loaded path and the label as they were.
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
    // label() ticks the timer; the hint returns because the label follows the exact path that was
    // chosen, not a file whose name differs only in case.
    EXPECT_EQ (label(), hint) << "the file in use is gone, though cab.wav is still there";
}
#endif

namespace
{
// One way to make a file that must be refused, with the reason text expected after its name.
struct UnusableFile
{
    const char* name;
    std::function<void (const juce::File&)> make;
    const char* why;
};

void writeSilentWave (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // Mono, 24-bit, 48 kHz; the writer completes the file when the unique_ptr destroys it at the
    // end of the function.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    juce::AudioBuffer<float> silence (1, 4000);
    silence.clear();
    writer->writeFromAudioSampleBuffer (silence, 0, 4000);
}

// cab.txt holds valid wave data, yet the test expects it refused as not audio; the last two cases
// need POSIX truncate and mkfifo.
const UnusableFile unusableFiles[] = {
    { "notes.wav", [] (const juce::File& f) { f.replaceWithText ("not a sound at all\n"); }, "is not an audio file." },
    { "cab.txt", [] (const juce::File& f) { writeTestWave (f); }, "is not an audio file." },
    { "silence.wav", writeSilentWave, "is silent." },
   #if ! JUCE_WINDOWS
    { "huge.wav", [] (const juce::File& f)
      {
          writeTestWave (f);
          truncate (f.getFullPathName().toRawUTF8(), 65 * 1024 * 1024); // sparse: only the size grows
      }, "is too large." },
    { "pipe.wav", [] (const juce::File& f) { mkfifo (f.getFullPathName().toRawUTF8(), 0600); }, "cannot be read." },
   #endif
};

juce::String refusal (const char* name, const char* why)
{
    // For example, "IR not loaded: silence.wav is silent."
    return juce::String ("IR not loaded: ") + name + " " + why;
}
} // namespace

TEST_F (CabinetLabel, AnUnusableFileSaysWhyInTheStatusLine)
{
    for (const auto& unusable : unusableFiles)
    {
        SCOPED_TRACE (unusable.name);
        const auto file = home.getFolder().getChildFile (unusable.name);
        unusable.make (file);

        // Chosen in the dialog: the cabinet stays, the status line says why.
        Access::statusLabel (*editor).setText ({}, juce::dontSendNotification);
        Access::useChosenIrFile (*editor, file);
        EXPECT_EQ (Access::statusLabel (*editor).getText(), refusal (unusable.name, unusable.why));
        EXPECT_EQ (rawValue ("cabModel"), 0.0f);

        // Restored from a session while the window is open: the next tick of its timer.
        Access::statusLabel (*editor).setText ({}, juce::dontSendNotification);
        juce::XmlElement state ("PARAMETERS");
        state.setAttribute ("irPath", file.getFullPathName());
        // Here the path arrives through restored state rather than the dialog; selecting 11 and
        // ticking the processor, then the editor, must bring the same refusal to the status line.
        processor.applyStateXml (state);
        setParameter ("cabModel", 11.0f);
        processor.timerCallback();
        editor->timerCallback();
        EXPECT_EQ (Access::statusLabel (*editor).getText(), refusal (unusable.name, unusable.why));

        // Back to cabinet 0, so the next file's dialog check can again expect cabModel 0.
        setParameter ("cabModel", 0.0f);
        processor.timerCallback();
    }
}

TEST_F (CabinetLabel, ARefusalFromARestoredSessionShowsOnceWhenTheWindowOpens)
{
    // The session is restored and ticked with no editor open, so the refusal happens before any
    // window can show it.
    closeEditor();
    juce::XmlElement state ("PARAMETERS");
    state.setAttribute ("irPath", home.getFolder().getChildFile ("gone.wav").getFullPathName());
    processor.applyStateXml (state);
    setParameter ("cabModel", 11.0f);
    processor.timerCallback();

    // createEditorIfNeeded returns the base editor type; the cast yields null if it is not this
    // plugin's editor.
    editor = dynamic_cast<VarnokAudioProcessorEditor*> (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->timerCallback();
    // A path that does not exist gets the cannot-be-read reason.
    EXPECT_EQ (Access::statusLabel (*editor).getText(), refusal ("gone.wav", "cannot be read."));

    // It stands while nothing changes, but is not said again over a later message.
    Access::statusLabel (*editor).setText ("Preset saved: Lead", juce::dontSendNotification);

    // Several ticks of both timers with nothing changed must not write the refusal again over the
    // preset message.
    for (int tick = 0; tick < 5; ++tick)
    {
        processor.timerCallback();
        editor->timerCallback();
    }

    EXPECT_EQ (Access::statusLabel (*editor).getText(), "Preset saved: Lead");
}
