#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "processor/state/StateTextReader.h"
#include "tests/SettingsFixture.h"
#include "tests/TestHome.h"

namespace
{
// Runs `work` on a thread with a 256 KB stack, as a host's worker thread may have: a parser that
// recursed once per level of nesting would overflow it and take the whole process down.
void onSmallStack (const std::function<void()>& work)
{
    struct Worker : juce::Thread
    {
        explicit Worker (const std::function<void()>& w) : juce::Thread ("small stack", 256 * 1024), work (w) {}
        void run() override { work(); }
        const std::function<void()>& work;
    } worker (work);

    ASSERT_TRUE (worker.startThread());
    worker.waitForThreadToExit (-1);
}

juce::MemoryBlock hostBlock (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The three ways a saved text reaches the processor, each in a fresh home and each run on a small
// stack: the host's block, a preset file in the user's folder, and the startup settings file
// while an instance is made. Each gives the settings that the processor has afterwards.
struct Door
{
    const char* name;
    std::function<Settings (const juce::String& text)> open;
};

const Door doors[] = {
    { "host block", [] (const juce::String& text)
      {
          ScopedTestHome home;
          VarnokAudioProcessor processor;
          const auto block = hostBlock (text);
          onSmallStack ([&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });
          return Settings::of (processor);
      } },
    { "user preset", [] (const juce::String& text)
      {
          ScopedTestHome home;
          const auto file = VarnokAudioProcessor::getUserPresetFolder().getChildFile ("Saved.qvlpreset");
          EXPECT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithText (text));
          VarnokAudioProcessor processor;
          const auto index = processor.presets.size() - 1;
          EXPECT_EQ (processor.presets[index].filePath, file);
          onSmallStack ([&] { processor.loadPreset (index); });
          return Settings::of (processor);
      } },
    { "startup settings", [] (const juce::String& text)
      {
          ScopedTestHome home;
          const auto file = VarnokAudioProcessor::getStartupSettingsFile();
          EXPECT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithText (text));
          std::unique_ptr<VarnokAudioProcessor> processor;
          onSmallStack ([&] { processor = std::make_unique<VarnokAudioProcessor>(); });
          return Settings::of (*processor);
      } },
};

Settings withGain (float gain)
{
    auto settings = Settings::factory();
    settings.raw["gain"] = gain;
    return settings;
}

const juce::String gainOf3 ("<PARAM id=\"gain\" value=\"3.0\"/>");

juce::String nested (const char* tag, int levels)
{
    return juce::String::repeatedString (juce::String ("<") + tag + ">", levels)
           + juce::String::repeatedString (juce::String ("</") + tag + ">", levels);
}
} // namespace

// Each text would crash the process through the parser's recursion, one level per element.
TEST (StateTextReader, DeepNestingIsRefusedAtEveryDoor)
{
    const std::pair<const char*, juce::String> texts[] = {
        { "elements", "<PARAMETERS>" + gainOf3 + nested ("a", 50000) + "</PARAMETERS>" },
        // The parser reads an undeclared entity's name as elements when it starts with "<".
        { "elements in an entity's name", "<PARAMETERS>" + gainOf3 + "&" + nested ("a", 50000) + ";</PARAMETERS>" },
        { "elements in a declared entity", "<!DOCTYPE PARAMETERS [<!ENTITY deep \"" + nested ("a", 50000) + "\">]>"
                                           "<PARAMETERS>" + gainOf3 + "&deep;</PARAMETERS>" },
    };

    for (const auto& door : doors)
        for (const auto& [what, text] : texts)
        {
            SCOPED_TRACE (juce::String (door.name) + ", " + what);
            expectSameSettings (door.open (text), Settings::factory());
        }
}

// Each text, under the 1 MB that a file may have, would hold the parser or the tree for minutes
// (time that grows with the square of the count); refused, each door returns at once.
TEST (StateTextReader, CrowdedTextIsRefusedAtEveryDoor)
{
    std::string names;

    for (int i = 0; names.size() < 990000; ++i)
        names += " a" + juce::String::toHexString (i).toStdString() + "=\"\"";

    const juce::String attributes (names);

    const std::pair<const char*, juce::String> texts[] = {
        { "attributes on the root", "<PARAMETERS" + attributes + ">" + gainOf3 + "</PARAMETERS>" },
        // At each "&" the parser searches the rest of the text for the end of an entity.
        { "ampersands", "<PARAMETERS>" + gainOf3 + juce::String::repeatedString ("&", 990000) + "</PARAMETERS>" },
    };

    for (const auto& door : doors)
        for (const auto& [what, text] : texts)
        {
            SCOPED_TRACE (juce::String (door.name) + ", " + what);
            ASSERT_LT (text.getNumBytesAsUTF8(), 1024 * 1024);
            expectSameSettings (door.open (text), Settings::factory());
        }
}

// Well-formed states with processing instructions and comments where the parser handles them.
TEST (StateTextReader, ProcessingInstructionsAndCommentsTheParserHandlesAreApplied)
{
    const std::pair<const char*, juce::String> texts[] = {
        { "comment holding <?", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- saved by <?hand?> -->\r\n"
                                "<PARAMETERS><!-- <? not an instruction -->" + gainOf3 + "</PARAMETERS>" },
        { "style sheet before the root", "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/xsl\" href=\"state.xsl\"?>"
                                         "<PARAMETERS>" + gainOf3 + "</PARAMETERS>" },
        { "instruction before an element", "<PARAMETERS>\r\n  <?note kept?>\r\n  " + gainOf3 + "<?end?></PARAMETERS>" },
        { "instruction in a CDATA section", "<PARAMETERS><![CDATA[<?x?>a]]>" + gainOf3 + "</PARAMETERS>" },
        { "entities in a value", "<PARAMETERS note=\"R&amp;B &lt;?x?&gt; &#60;1&#x3e;\">" + gainOf3 + "</PARAMETERS>" },
    };

    for (const auto& door : doors)
        for (const auto& [what, text] : texts)
        {
            SCOPED_TRACE (juce::String (door.name) + ", " + what);
            expectSameSettings (door.open (text), withGain (3.0f));
        }
}

// The host's block is held to the size of a file, like the files.
TEST (StateTextReader, TextOverOneMegabyteIsRefusedAtEveryDoor)
{
    const auto text = "<PARAMETERS>" + gainOf3 + juce::String::repeatedString (" ", StateTextReader::maxBytes) + "</PARAMETERS>";

    for (const auto& door : doors)
    {
        SCOPED_TRACE (door.name);
        expectSameSettings (door.open (text), Settings::factory());
    }
}

// What the reader gives is what the framework's parser gives, up to each limit and for every form
// it does not loop on; one step further, or a form it loops on, gives nothing.
TEST (StateTextReader, RefusesOnlyPastTheLimitsAndWhatTheParserCannotTake)
{
    auto withChildren = [] (const juce::String& children) { return "<PARAMETERS>" + children + "</PARAMETERS>"; };
    auto withAttributes = [] (int count)
    {
        juce::String text ("<PARAMETERS");

        for (int i = 0; i < count; ++i)
            text << " a" << i << "=\"" << i << "\"";

        return text + "/>";
    };

    constexpr auto depth = StateTextReader::maxDepth;
    constexpr auto elements = StateTextReader::maxElements;
    constexpr auto attributes = StateTextReader::maxAttributesPerElement;

    const struct { const char* what; juce::String text; bool parses; } cases[] = {
        { "deepest nesting", withChildren (nested ("a", depth - 1)), true },
        { "one level deeper", withChildren (nested ("a", depth)), false },
        { "most elements", withChildren (juce::String::repeatedString ("<a/>", elements - 1)), true },
        { "one element more", withChildren (juce::String::repeatedString ("<a/>", elements)), false },
        { "text blocks count as elements", withChildren (juce::String::repeatedString ("<a/>t", elements / 2)), false },
        { "most attributes", withAttributes (attributes), true },
        { "one attribute more", withAttributes (attributes + 1), false },
        { "instruction, then an element", withChildren ("<?x?> <!-- c --> <?y?><a/>"), true },
        { "instruction, then the end tag", withChildren ("<a>t<?x?></a>"), true },
        { "instruction, then text", withChildren ("<?x?>a"), false },
        { "instruction, then text after white space and a comment", withChildren (gainOf3 + "<?x?>\r\n <!-- c --> a"), false },
        { "text, instruction, text", withChildren ("<a>t<?x?>t</a>"), false },
        { "document type without entities", "<!DOCTYPE PARAMETERS>" + withChildren (gainOf3), false },
        { "undeclared entity in a value", "<PARAMETERS irPath=\"&cab;\"/>", false },
        { "character references", "<PARAMETERS irPath=\"&#x2F;&#47;&amp;&QUOT;\">&#x3c;&lt;</PARAMETERS>", true },
        { "over the size", withChildren (juce::String::repeatedString (" ", StateTextReader::maxBytes)), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = StateTextReader::parse (c.text);
        ASSERT_EQ (read != nullptr, c.parses);

        if (c.parses)
            EXPECT_TRUE (read->isEquivalentTo (juce::parseXML (c.text).get(), false));
    }
}
