#include "editor/MainMenu.h"
#include "tests/DesktopInput.h"
#include "tests/UserPresetsFixture.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

// The editor as a user meets it on a desktop: its window on a virtual display with a window
// manager, real clicks and keys through xdotool. CTest runs these on a display of their own
// (EditorDesktop.OnAVirtualDisplay); without one they are skipped.
namespace
{
using namespace DesktopInput;

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

template <typename ComponentType>
std::vector<ComponentType*> windowsOnScreen (const std::function<bool (ComponentType&)>& matches = [] (auto&) { return true; })
{
    std::vector<ComponentType*> found;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = dynamic_cast<ComponentType*> (desktop.getComponent (i)); c != nullptr && c->isVisible() && matches (*c))
            found.push_back (c);

    return found;
}

std::vector<juce::DialogWindow*> textWindowsTitled (const juce::String& title)
{
    return windowsOnScreen<juce::DialogWindow> ([&title] (juce::DialogWindow& w) { return w.getName() == title; });
}

juce::Button* buttonNamed (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;

        if (auto* deeper = buttonNamed (*child, text))
            return deeper;
    }

    return nullptr;
}

juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Children of this process that ended and were never reaped.
int defunctChildren()
{
    int count = 0;
    const auto self = getpid();

    if (auto* proc = opendir ("/proc"))
    {
        while (auto* entry = readdir (proc))
        {
            const auto stat = juce::File (juce::String ("/proc/") + juce::String (entry->d_name) + "/stat").loadFileAsString();

            // pid (name) state ppid ...
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

            if (fields.size() > 2 && fields[0] == "Z" && fields[1].getIntValue() == self)
                ++count;
        }

        closedir (proc);
    }

    return count;
}

const juce::String untouched = "(untouched)";

// A fake xdg-open in a folder of its own, put first on PATH while it lives; the folder may also
// hold links to the programs the test itself runs, so that it can stand for the whole PATH.
class FakeOpener
{
public:
    FakeOpener (const juce::File& folder, const juce::String& script, bool alone = false,
                const juce::String& interpreter = "/bin/sh")
        : previousPath (std::getenv ("PATH"))
    {
        folder.createDirectory();
        const auto opener = folder.getChildFile ("xdg-open");

        if (script.isNotEmpty())
        {
            opener.replaceWithText ("#!" + interpreter + "\n" + script, false, false, "\n");
            opener.setExecutePermission (true);
        }
        else
        {
            opener.deleteFile();
        }

        if (alone)
            for (const auto* tool : { "xdotool" })
                if (const auto found = which (tool); found.isNotEmpty())
                    juce::File (found).createSymbolicLink (folder.getChildFile (tool), true);

        setenv ("PATH", (alone ? folder.getFullPathName() : folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~FakeOpener() { setenv ("PATH", previousPath.toRawUTF8(), 1); }

private:
    static juce::String which (const juce::String& program)
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::String (std::getenv ("PATH")), ":", ""))
            if (const auto f = juce::File::createFileWithoutCheckingPath (folder).getChildFile (program); f.existsAsFile())
                return f.getFullPathName();

        return {};
    }

    juce::String previousPath;
};

// A fork handler of the host's that takes its time in the child, as one that waits for a lock
// another thread held does. Armed only while a test chooses a menu item.
std::atomic<bool> slowForkHandlerArmed { false };

void slowChildForkHandler()
{
    if (slowForkHandlerArmed.load())
        sleep (3);
}
} // namespace

class EditorDesktopOnScreen : public UserPresetsFixture
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "needs a display";

        if (! xdotool ({ "version" }))
            GTEST_SKIP() << "needs xdotool";

        showEditor();
    }

    void TearDown() override
    {
        closeEditor();

        while (auto* leftover = juce::Component::getCurrentlyModalComponent())
        {
            leftover->exitModalState (0);
            waitUntil ([] { return false; }, 20);
        }
    }

    void showEditor()
    {
        editor->setName ("Quellar");
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setTopLeftPosition (40, 40);
        editor->setVisible (true);
        Access::statusLabel (*editor).setText (untouched, juce::dontSendNotification);

        // Once the window manager has mapped the window, a click on its title hands it the keyboard.
        ASSERT_TRUE (waitUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; }));
        waitUntil ([] { return false; }, 300);
        ASSERT_TRUE (click (Access::titleLabel (*editor)));
        ASSERT_TRUE (waitUntil ([this] { return hasKeyboard (*editor); })) << "the editor's window never got the keyboard";
    }

    // Clicks "Save preset" and waits for the dialog to show and own the keyboard.
    juce::AlertWindow* openSaveDialog()
    {
        EXPECT_TRUE (click (Access::savePresetButton (*editor)));

        if (! waitUntil ([] { return modalAlert() != nullptr && modalAlert()->isShowing() && hasKeyboard (*modalAlert()); }))
            return nullptr;

        return modalAlert();
    }

    // Answers a question or dialog by clicking one of its buttons.
    static bool answerWith (juce::AlertWindow& dialog, const juce::String& buttonText)
    {
        auto* button = buttonNamed (dialog, buttonText);
        return button != nullptr && click (*button);
    }

    bool statusBecomes (const juce::String& text)
    {
        return waitUntil ([&] { return status() == text; });
    }

    // Picks an item of the MENU button's menu with the mouse, and waits for what it brings. On a
    // busy display a menu may miss the click that should choose (it closes or stays open without
    // a choice): then the user picks again, and so does this, a few times at most.
    bool chooseFromMenu (const juce::String& itemText, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (pickFromMenu (itemText) && waitUntil (done, 8000))
                return true;

            juce::PopupMenu::dismissAllActiveMenus();
            waitUntil ([] { return false; }, 300);
        }

        return false;
    }

    bool pickFromMenu (const juce::String& itemText)
    {
        if (! click (Access::menuButton (*editor)))
            return false;

        // The menu window holds one child per line of the menu, in order.
        int line = -1, index = 0;
        const auto lines = MainMenu::create (false);

        for (juce::PopupMenu::MenuItemIterator it (lines); it.next(); ++index)
            if (it.getItem().text == itemText)
                line = index;

        juce::Component* item = nullptr;

        waitUntil ([&]
        {
            for (auto* menu : windowsOnScreen<juce::Component> ([] (juce::Component& c) { return c.getName() == "menu"; }))
                if (juce::isPositiveAndBelow (line, menu->getNumChildComponents()) && menu->getChildComponent (line)->isShowing())
                    item = menu->getChildComponent (line);

            return item != nullptr;
        }, 8000);

        if (item == nullptr)
            return false;

        // A menu takes a click on the item the pointer rests on, once it has seen it there.
        const auto centre = item->getScreenBounds().getCentre();
        return xdotool ({ "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y) })
            && (waitUntil ([] { return false; }, 400), true)
            && xdotool ({ "click", "1" });
    }

    static float savedGain (const juce::File& file)
    {
        if (const auto xml = juce::parseXML (file))
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == "gain")
                    return static_cast<float> (param->getDoubleAttribute ("value"));

        return -1.0f;
    }
};

// The name field owns the keyboard when the dialog opens: typing a name and pressing Return
// saves it, with no click into the field first.
TEST_F (EditorDesktopOnScreen, ANameTypedAtOnceAndReturnSaveThePreset)
{
    setParameter ("gain", 3.3f);

    auto* dialog = openSaveDialog();
    ASSERT_NE (dialog, nullptr) << "the save dialog did not open with the keyboard";
    ASSERT_TRUE (type ("Crunch Lead"));
    ASSERT_TRUE (key ("Return"));

    EXPECT_TRUE (statusBecomes ("Preset saved: Crunch Lead")) << status();
    EXPECT_TRUE (waitUntil ([] { return modalAlert() == nullptr; }));
    EXPECT_NEAR (savedGain (presetFile ("Crunch Lead")), 3.3f, 1.0e-4f);
    EXPECT_EQ (presetBox().getText(), "Crunch Lead");
}

// Saving under the name of another user preset asks before that preset is lost; saving the
// current user preset under its own name does not.
TEST_F (EditorDesktopOnScreen, SavingOverAnotherPresetAsksFirst)
{
    enum class Answer { escapeKey, cancelButton, replaceButton };

    struct Case
    {
        const char* name;
        Answer answer;
        bool replaced;
    };

    const Case cases[] {
        { "Escape", Answer::escapeKey, false },
        { "Cancel", Answer::cancelButton, false },
        { "Replace", Answer::replaceButton, true },
    };

    ASSERT_TRUE (processor.loadPreset (numFactory)); // "Riff 1" is current, "Riff 10" is another one
    auto gain = 4.0f;

    for (const auto& c : cases)
    {
        gain += 0.5f;
        setParameter ("gain", gain);
        Access::statusLabel (*editor).setText (untouched, juce::dontSendNotification);

        auto* dialog = openSaveDialog();
        ASSERT_NE (dialog, nullptr) << c.name;
        ASSERT_TRUE (type ("Riff 10")) << c.name;
        ASSERT_TRUE (key ("Return")) << c.name;

        ASSERT_TRUE (waitUntil ([dialog] { return modalAlert() != nullptr && modalAlert() != dialog
                                                  && hasKeyboard (*modalAlert()); }))
            << c.name << ": no question came; status " << status();
        auto* question = modalAlert();
        EXPECT_TRUE (question->getDescription().endsWith ("A preset named \"Riff 10\" already exists. Replace it?"))
            << question->getDescription();
        EXPECT_NEAR (savedGain (presetFile ("Riff 10")), 10.0f, 1.0e-4f) << c.name << ": nothing written before the answer";

        switch (c.answer)
        {
            case Answer::escapeKey:     ASSERT_TRUE (key ("Escape")); break;
            case Answer::cancelButton:  ASSERT_TRUE (answerWith (*question, "Cancel")); break;
            case Answer::replaceButton: ASSERT_TRUE (answerWith (*question, "Replace")); break;
        }

        ASSERT_TRUE (waitUntil ([] { return modalAlert() == nullptr; })) << c.name;

        if (c.replaced)
        {
            EXPECT_TRUE (statusBecomes ("Preset saved: Riff 10")) << c.name << ": " << status();
            EXPECT_NEAR (savedGain (presetFile ("Riff 10")), gain, 1.0e-4f) << c.name;
            EXPECT_EQ (presetBox().getText(), "Riff 10") << c.name;
        }
        else
        {
            waitUntil ([] { return false; }, 200);
            EXPECT_EQ (status(), untouched) << c.name;
            EXPECT_NEAR (savedGain (presetFile ("Riff 10")), 10.0f, 1.0e-4f) << c.name;
            EXPECT_EQ (processor.currentPresetIndex, numFactory) << c.name;
        }

        EXPECT_NEAR (savedGain (presetFile ("Riff 1")), 1.0f, 1.0e-4f) << c.name;
    }

    // "Riff 10" is now current: its own name, offered in the field, saves without a question.
    setParameter ("gain", 7.5f);
    Access::statusLabel (*editor).setText (untouched, juce::dontSendNotification);
    auto* dialog = openSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Riff 10");
    ASSERT_TRUE (key ("Return"));

    EXPECT_TRUE (statusBecomes ("Preset saved: Riff 10")) << status();
    EXPECT_EQ (modalAlert(), nullptr);
    EXPECT_NEAR (savedGain (presetFile ("Riff 10")), 7.5f, 1.0e-4f);
}

// Help and About are windows of their own beside the editor: the editor still answers, each
// choice opens another window, Escape closes the one that has the keyboard, and closing the
// editor closes those still open.
TEST_F (EditorDesktopOnScreen, HelpAndAboutWindowsLeaveTheEditorUsable)
{
    ASSERT_TRUE (chooseFromMenu ("Help (English)", [] { return textWindowsTitled ("Quellar - Help").size() == 1; }));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the help window blocks the editor";

    // The editor's own buttons still work with the help window open.
    auto& tuner = Access::tunerPanel (*editor);
    ASSERT_TRUE (click (Access::tunerButton (*editor)));
    EXPECT_TRUE (waitUntil ([&tuner] { return tuner.isVisible(); }, 5000)) << "TUNER did not answer";
    ASSERT_TRUE (click (Access::tunerButton (*editor)));
    EXPECT_TRUE (waitUntil ([&tuner] { return ! tuner.isVisible(); }, 5000));

    // A new window for each choice.
    ASSERT_TRUE (chooseFromMenu ("Help (English)", [] { return textWindowsTitled ("Quellar - Help").size() == 2; }));
    ASSERT_TRUE (chooseFromMenu ("About Quellar", [] { return textWindowsTitled ("About Quellar").size() == 1; }));

    // Escape, pressed in the About window, closes it and only it.
    juce::Component::SafePointer<juce::Component> about (textWindowsTitled ("About Quellar").front());
    ASSERT_TRUE (click (*about));
    ASSERT_TRUE (waitUntil ([&about] { return about != nullptr && hasKeyboard (*about); }));
    ASSERT_TRUE (key ("Escape"));
    EXPECT_TRUE (waitUntil ([&about] { return about == nullptr; })) << "Escape left the About window";
    EXPECT_EQ (textWindowsTitled ("Quellar - Help").size(), 2u);

    // Closing the editor takes the windows it opened with it.
    std::vector<juce::Component::SafePointer<juce::Component>> helps;

    for (auto* w : textWindowsTitled ("Quellar - Help"))
        helps.emplace_back (w);

    closeEditor();
    waitUntil ([] { return false; }, 100);

    for (auto& w : helps)
        EXPECT_EQ (w.getComponent(), nullptr) << "a help window outlived the editor";
}

// The desktop's opener gets the presets folder or the web address as a single argument, with
// no shell reading the folder's name, and leaves no defunct process behind.
TEST_F (EditorDesktopOnScreen, TheDesktopOpenerGetsTheFolderOrAddressAsOneArgument)
{
    // A documents folder whose name a shell would split, unquote and run.
    const auto documents = home.getFolder().getChildFile ("My \"docs\" $(touch ran) ; x");
    ASSERT_TRUE (documents.createDirectory());
    ASSERT_TRUE (home.getFolder().getChildFile (".config").createDirectory());
    ASSERT_TRUE (home.getFolder().getChildFile (".config/user-dirs.dirs")
                     .replaceWithText ("XDG_DOCUMENTS_DIR=\"" + documents.getFullPathName() + "\"\n"));
    ASSERT_EQ (VarnokAudioProcessor::getUserPresetFolder().getParentDirectory().getParentDirectory(), documents);

    // An opener that writes down its arguments, each ended by a line feed.
    const auto bin = home.getFolder().getChildFile ("bin");
    const auto record = home.getFolder().getChildFile ("opened.txt");
    ASSERT_TRUE (bin.createDirectory());
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.getFullPathName() + ".part'\n"
                                         "mv '" + record.getFullPathName() + ".part' '" + record.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    const juce::String previousPath (std::getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);

    struct Case { const char* item; juce::String expected; };
    const Case cases[] {
        { "Open my presets folder", VarnokAudioProcessor::getUserPresetFolder().getFullPathName() },
        { "Visit https://quellar.example.com", "https://quellar.example.com" },
    };

    for (const auto& c : cases)
    {
        record.deleteFile();
        EXPECT_TRUE (chooseFromMenu (c.item, [&record] { return record.existsAsFile(); })) << c.item << ": the opener never ran";
        EXPECT_EQ (record.loadFileAsString(), c.expected + "\n") << c.item;

        // The opener has ended once its record is in place; its parent reaps it soon after.
        EXPECT_TRUE (waitUntil ([] { return defunctChildren() == 0; })) << c.item << ": a defunct child stays";
    }

    EXPECT_TRUE (VarnokAudioProcessor::getUserPresetFolder().isDirectory());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("ran").exists()) << "a shell ran the folder's name";
    setenv ("PATH", previousPath.toRawUTF8(), 1);
}

// The opened program starts as from the desktop, not as a piece of the host: in a session of
// its own, with no signal blocked or ignored and none of the host's open files.
TEST_F (EditorDesktopOnScreen, TheOpenedProgramInheritsNothingOfTheHost)
{
    // awk rather than a shell, which would clear the signal mask before it could be seen.
    const auto record = home.getFolder().getChildFile ("opener.txt");
    const auto part = record.getFullPathName() + ".part";
    const juce::String recorder = "BEGIN {\n"
        "    getline stat < \"/proc/self/stat\"; print stat > \"" + part + "\"; split (stat, f, \" \")\n"
        "    while ((getline line < \"/proc/self/status\") > 0) if (line ~ /^Sig(Blk|Ign):/) print line > \"" + part + "\"\n"
        "    listing = \"ls -l /proc/\" f[1] \"/fd\"; while ((listing | getline line) > 0) print line > \"" + part + "\"\n"
        "    close (\"" + part + "\"); system (\"mv '" + part + "' '" + record.getFullPathName() + "'\")\n"
        "}\n";
    FakeOpener opener (home.getFolder().getChildFile ("bin"), recorder, false, "/usr/bin/awk -f");

    // What a host may have: a file open without close-on-exec, a signal blocked on the message
    // thread and one ignored.
    const auto heldFile = home.getFolder().getChildFile ("held by the host");
    ASSERT_TRUE (heldFile.replaceWithText ("x"));
    const auto held = ::open (heldFile.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (held, 0);
    sigset_t blocked, previousMask;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGUSR2);
    pthread_sigmask (SIG_BLOCK, &blocked, &previousMask);
    const auto previousUsr1 = signal (SIGUSR1, SIG_IGN);

    EXPECT_TRUE (chooseFromMenu ("Open my presets folder", [&record] { return record.existsAsFile(); }));

    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    signal (SIGUSR1, previousUsr1);
    ::close (held);

    const auto lines = juce::StringArray::fromLines (record.loadFileAsString());
    ASSERT_GT (lines.size(), 3) << record.loadFileAsString();

    // pid (name) state ppid pgrp session ...
    const auto stat = juce::StringArray::fromTokens (lines[0].fromLastOccurrenceOf (")", false, false), " ", "");
    EXPECT_NE (stat[4].getIntValue(), (int) getsid (0)) << "in the host's session: " << lines[0];

    for (const auto& line : lines)
    {
        // Signals 32 and 33 are the C library's own, which posix_spawn leaves ignored and no
        // program may use.
        if (line.startsWith ("Sig"))
        {
            constexpr auto libraryOwn = juce::int64 (3) << 31;
            EXPECT_EQ (line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() & ~libraryOwn, 0) << line;
        }

        EXPECT_FALSE (line.contains (heldFile.getFileName())) << "the host's file is open in it: " << line;
    }

    EXPECT_TRUE (waitUntil ([] { return defunctChildren() == 0; })) << "a defunct child stays";
}

// The host's fork handlers never run for the opener, so a slow one cannot hold up the editor.
TEST_F (EditorDesktopOnScreen, ChoosingAnItemNeverWaitsOnTheHostsForkHandlers)
{
    static const bool registered = pthread_atfork (nullptr, nullptr, slowChildForkHandler) == 0;
    ASSERT_TRUE (registered);

    const auto record = home.getFolder().getChildFile ("opened.txt");
    FakeOpener opener (home.getFolder().getChildFile ("bin"), "touch '" + record.getFullPathName() + "'\n");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    slowForkHandlerArmed = true;
    Access::chooseMenuItem (*editor, MainMenu::websiteItem);
    slowForkHandlerArmed = false;
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_LT (took, 1000.0) << "the editor waited on the host's fork handler";
    EXPECT_TRUE (waitUntil ([&record] { return record.existsAsFile(); }, 10000));
    EXPECT_TRUE (waitUntil ([] { return defunctChildren() == 0; }, 10000)) << "a defunct child stays";
}

// An opener that is missing or fails is named in the status line; one that works leaves it be.
TEST_F (EditorDesktopOnScreen, TheStatusLineSaysWhenTheDesktopCouldNotOpenIt)
{
    struct Case
    {
        const char* name;
        const char* exit;   // how the opener ends; none: no xdg-open on PATH at all
        const char* item;
        juce::String status;
    };

    const Case cases[] {
        { "missing", nullptr, "Open my presets folder",
          "Could not open the presets folder: xdg-open was not found (it comes with xdg-utils)." },
        { "failing", "exit 4", "Visit https://quellar.example.com", "Could not open the web page: xdg-open ended with error 4." },
        { "killed", "kill -TERM $$", "Open my presets folder", "Could not open the presets folder: xdg-open was stopped by signal 15." },
        { "working", "exit 0", "Visit https://quellar.example.com", untouched },
    };

    for (const auto& c : cases)
    {
        Access::statusLabel (*editor).setText (untouched, juce::dontSendNotification);
        const auto ran = home.getFolder().getChildFile (juce::String (c.name) + ".ran");
        FakeOpener opener (home.getFolder().getChildFile (c.name),
                           c.exit == nullptr ? juce::String() : "/usr/bin/touch '" + ran.getFullPathName() + "'\n" + c.exit + "\n", true);

        EXPECT_TRUE (chooseFromMenu (c.item, [&] { return status() != untouched || ran.existsAsFile(); })) << c.name;

        if (c.status == untouched)
        {
            EXPECT_TRUE (waitUntil ([] { return defunctChildren() == 0; })) << c.name;
            waitUntil ([] { return false; }, 500);
            EXPECT_EQ (status(), untouched) << c.name;
        }
        else
        {
            EXPECT_TRUE (statusBecomes (c.status)) << c.name << ": " << status();
        }
    }

    EXPECT_TRUE (waitUntil ([] { return defunctChildren() == 0; })) << "a defunct child stays";
}
