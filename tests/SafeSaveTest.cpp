#include <gtest/gtest.h>

#include <functional>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

#include "tests/SettingsFixture.h"
#include "tests/TestHome.h"

// A save must never leave a half-written file nor lose the previous one: the new text goes to a
// separate file that then replaces the target in one move. A hard link to the old target shows
// it: written in place, the link would see the new text; replaced by a move, it keeps the old.
// The framework's XmlElement::writeTo (File) works this way too, but names its temporary file
// like the target, which would list a preset left behind by a crash; the processor's saves use a
// hidden temporary name.
TEST (SafeSave, ReplacesTheTargetInOneMoveAndLeavesNothingBehind)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "needs hard links";
#else
    struct Case
    {
        const char* what;
        std::function<juce::File()> target;
        std::function<bool (VarnokAudioProcessor&, const juce::File&)> save;
    };

    const Case cases[] = {
        { "XmlElement::writeTo",
          [] { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Riff.qvlpreset"); },
          [] (VarnokAudioProcessor& p, const juce::File& f) { return p.createStateXml()->writeTo (f); } },
        { "saveAsStartup",
          [] { return VarnokAudioProcessor::getStartupSettingsFile(); },
          [] (VarnokAudioProcessor& p, const juce::File&) { return p.saveAsStartup(); } },
        { "savePreset",
          [] { return VarnokAudioProcessor::getUserPresetFolder().getChildFile ("Riff.qvlpreset"); },
          [] (VarnokAudioProcessor& p, const juce::File&) { return p.savePreset ("Riff"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedTestHome home;
        const auto target = c.target();
        const auto folder = target.getParentDirectory();
        ASSERT_TRUE (folder.createDirectory());

        const juce::String previous ("<PARAMETERS irPath=\"\" tunerRef=\"441.0\"/>");
        ASSERT_TRUE (target.replaceWithText (previous));
        const auto link = folder.getChildFile ("link to the previous file");
        ASSERT_EQ (::link (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

        VarnokAudioProcessor processor;
        moveEverySettingOffDefault (processor);
        ASSERT_TRUE (c.save (processor, target));

        EXPECT_EQ (link.loadFileAsString(), previous);
        EXPECT_TRUE (target.loadFileAsString().contains ("tunerRef=\"443.5\""));
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    }
#endif
}
