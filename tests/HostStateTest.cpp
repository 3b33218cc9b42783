/*
 * Tests how the processor's state travels through a host: getStateInformation writes the
 * framework's binary-wrapped XML block, setStateInformation reads it back, and applyStateXml and
 * createStateXml handle the XML itself. The helpers wrap those calls, and hostBlock builds blocks
 * by hand so that tests can feed damaged or hand-written input. The cases check that a round trip
 * keeps every setting, that bad blocks leave state untouched, that values are clamped or
 * defaulted, and that unknown content is dropped from the next save.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "tests/SettingsFixture.h"
#include "tests/TestHome.h"

namespace
{
using Access = VarnokAudioProcessorTestAccess;

// Captures the state exactly as a host would receive it.
juce::MemoryBlock blockOf (VarnokAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A host block around `text` with the given length field.
juce::MemoryBlock hostBlock (const juce::String& text, int lengthField, const char* magic = "VC2!")
{
    // Layout: four magic bytes, a little-endian length field, the UTF-8 text, then one zero byte.
    // A correct length field counts only the text, so 100 bytes of text make a 109-byte block.
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    // Written as given rather than computed from the text, so cases can claim a wrong length.
    out.writeInt (lengthField);
    out << text;
    // The trailing zero byte that BlockIsTheFrameworkXmlBlock expects as the block's last byte.
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String stateText (VarnokAudioProcessor& processor)
{
    // Comparing whole XML text makes any change in attributes, values or child order fail the
    // check.
    return processor.createStateXml()->toString();
}

void restore (VarnokAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

void applyText (VarnokAudioProcessor& processor, const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    // A failed ASSERT returns only from this helper, so the calling test carries on with the
    // processor unchanged while the failure is still recorded.
    ASSERT_NE (xml, nullptr) << xmlText;
    processor.applyStateXml (*xml);
}
} // namespace

TEST (HostState, RoundTripRestoresEverySetting)
{
    VarnokAudioProcessor source;
    moveEverySettingOffDefault (source);

    VarnokAudioProcessor restored;
    // Any value other than -1 works here, so the check below can show that restoring resets it.
    Access::setLoadedCabIndex (restored, 4);
    restore (restored, blockOf (source));

    expectSameSettings (Settings::of (restored), Settings::of (source));
    EXPECT_EQ (Access::loadedCabIndex (restored), -1) << "the next cabinet check must load again";
    // Equal text also proves that nothing is reordered or added between save and load.
    EXPECT_EQ (stateText (restored), stateText (source));
}

TEST (HostState, BlockIsTheFrameworkXmlBlock)
{
    VarnokAudioProcessor processor;
    const auto block = blockOf (processor);
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto size = (int) block.getSize();

    // The framing alone takes 9 bytes, so a block of 9 bytes or fewer holds no XML at all.
    ASSERT_GT (size, 9);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The length field excludes the 8 header bytes and the trailing zero.
    EXPECT_EQ ((int) juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, size - 9);
    // Children are expected in id order, so bass and bypass come first, right after the two root
    // attributes.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> "
                                  "<PARAMETERS irPath=\"\" tunerRef=\"440.0\">"
                                  "<PARAM id=\"bass\" value=\"5.0\"/><PARAM id=\"bypass\" value=\"0.0\"/>"))
        << text;
    EXPECT_TRUE (text.endsWith ("</PARAMETERS>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";
}

TEST (HostState, BadBlocksChangeNothing)
{
    VarnokAudioProcessor other;
    // Different values, path and pitch, so any part of this state that leaked into the checked
    // processor would show as a change.
    moveEverySettingOffDefault (other, 0.8f, juce::File ("/tmp/other.wav"), 449.0f);
    const auto good = blockOf (other);
    // The bare text without header and trailing zero, reused to build the damaged blocks.
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    struct Case { const char* what; juce::MemoryBlock block; };
    std::vector<Case> cases = {
        { "empty", {} },
        { "short", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", hostBlock (goodText, goodText.getNumBytesAsUTF8(), "VC1!") },
        { "length 0", hostBlock (goodText, 0) },
        { "negative length", hostBlock (goodText, -5) },
        { "not XML", hostBlock ("gain=3", 6) },
        { "wrong root", hostBlock (goodText.replace ("PARAMETERS", "SETTINGS"), goodText.getNumBytesAsUTF8()) },
        // The framework's parser reads past the end of text that is not UTF-8...
        { "not UTF-8", [&]
          {
              auto block = good;
              auto* bytes = static_cast<char*> (block.getData());
              // A run of lead bytes with no continuation bytes after them cannot be valid UTF-8.
              std::fill (bytes + block.getSize() - 40, bytes + block.getSize() - 20, '\xc3');
              return block;
          }() },
        // ...and loops forever on a processing instruction followed by text.
        { "processing instruction", hostBlock ("<PARAMETERS><?x?>a</PARAMETERS>", 31) },
    };

    // Every cut of the text, with the length field still claiming all of it.
    for (int length = 1; length < goodText.getNumBytesAsUTF8(); ++length)
        cases.push_back ({ "cut", juce::MemoryBlock (good.getData(), (size_t) (8 + length)) });

    VarnokAudioProcessor processor;
    moveEverySettingOffDefault (processor);
    // Set to 5 so that a rejected block which still reset the cabinet index would be caught.
    Access::setLoadedCabIndex (processor, 5);
    const auto before = stateText (processor);

    for (const auto& c : cases)
    {
        restore (processor, c.block);
        // ASSERT stops at the first case that changes anything and reports its name and size.
        ASSERT_EQ (stateText (processor), before) << c.what << ", " << c.block.getSize() << " bytes";
        ASSERT_EQ (Access::loadedCabIndex (processor), 5) << c.what;
    }

    // A length field that overstates the text by 1000 bytes is still accepted, and every setting
    // of the other processor must arrive.
    restore (processor, hostBlock (goodText, goodText.getNumBytesAsUTF8() + 1000));
    expectSameSettings (Settings::of (processor), Settings::of (other));
}

TEST (HostState, StandaloneIgnoresRestoredStateButStillWritesIt)
{
    VarnokAudioProcessor source;
    moveEverySettingOffDefault (source);

    // The wrapper type is read from this setting when a processor is built. Resetting it right
    // away keeps later processors in the test binary from becoming standalone ones too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    VarnokAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    restore (processor, blockOf (source));

    expectSameSettings (Settings::of (processor), Settings::factory());
    // It still writes a real block, larger than the 9 framing bytes.
    EXPECT_GT (blockOf (processor).getSize(), 9u);
}

TEST (StateXml, TunerPitchIsLimitedAndANonFiniteOneIs440)
{
    struct Case { const char* attribute; float expected; };
    // Worked cases: "abc" reads as 0 and is raised to the 430 floor. "1e39" is finite as a double,
    // so it is clamped to 450 instead of falling back to 440.
    const Case cases[] = {
        { "tunerRef=\"441.5\"", 441.5f }, { "tunerRef=\"425\"", 430.0f }, { "tunerRef=\"460\"", 450.0f },
        { "tunerRef=\"abc\"", 430.0f },   { "tunerRef=\"nan\"", 440.0f }, { "tunerRef=\"inf\"", 440.0f },
        { "tunerRef=\"-inf\"", 440.0f },  { "tunerRef=\"1e39\"", 450.0f }, { "", 440.0f },
    };

    for (const auto& c : cases)
    {
        VarnokAudioProcessor processor;
        // 445 is expected by no case, so a missing attribute shows a reset to 440 rather than
        // keeping the old pitch.
        processor.tunerReferenceHz = 445.0f;
        applyText (processor, juce::String ("<PARAMETERS ") + c.attribute + "/>");
        EXPECT_FLOAT_EQ (processor.tunerReferenceHz.load(), c.expected) << c.attribute;
    }
}

TEST (StateXml, ValuesAreLimitedToTheRangeAndANonFiniteOneIsTheDefault)
{
    struct Case { const char* id; const char* value; float expected; };
    // Text that does not parse reads as 0 and is then clamped: gain gives 0, but gate, ranging
    // from -90 to -20, gives -20. A non-finite or missing value gives the default, so
    // cleanCabModel with -inf gives 7.
    const Case cases[] = {
        { "gain", "2.5", 2.5f },     { "chorusRate", "2.799999952316284", 2.8f },
        { "gain", "nan", 6.0f },     { "gain", "inf", 6.0f },     { "gain", "-inf", 6.0f },
        { "gain", "500", 10.0f },    { "gain", "-3", 0.0f },      { "gain", "1e39", 10.0f },
        { "gain", "abc", 0.0f },     { "gate", "abc", -20.0f },   { "gate", "nan", -70.0f },
        { "cabModel", "7.0", 7.0f }, { "cabModel", "99", 11.0f }, { "cabModel", "inf", 0.0f },
        { "bypass", "nan", 0.0f },   { "cleanCabModel", "-inf", 7.0f },
        { "gain", nullptr, 6.0f },
    };

    for (const auto& c : cases)
    {
        VarnokAudioProcessor processor;
        // Starting at the bottom of the range makes a result of the default or the top prove that
        // the value changed.
        setRaw (processor, c.id, parameterOf (processor, c.id).getNormalisableRange().start);
        const auto valueAttribute = c.value == nullptr ? juce::String() : "value=\"" + juce::String (c.value) + "\"";
        applyText (processor, "<PARAMETERS><PARAM id=\"" + juce::String (c.id) + "\" " + valueAttribute + "/></PARAMETERS>");

        const auto raw = processor.valueTreeState.getRawParameterValue (c.id)->load();
        EXPECT_FLOAT_EQ (raw, c.expected) << c.id << " = " << (c.value ? c.value : "(none)");

        // What the setting writes next reads back as the same finite value.
        const auto state = processor.createStateXml();
        const auto* written = state->getChildByAttribute ("id", c.id);
        ASSERT_NE (written, nullptr);
        // NaN as the fallback makes a missing value attribute fail the comparison.
        EXPECT_FLOAT_EQ ((float) written->getDoubleAttribute ("value", std::nan ("")), c.expected) << c.id;
    }
}

TEST (StateXml, AcceptsAnyCaseOfTheRootAndLeavesOutWhatItDoesNotKnow)
{
    VarnokAudioProcessor processor;
    // mid is moved off its default and left out of the XML, to show that unnamed parameters keep
    // their values.
    setRaw (processor, "mid", 7.0f);

    applyText (processor,
               "<parameters irPath=\"\" futureSetting=\"kept\">"
               "<PARAM id=\"reverbMorph\" value=\"0\"/><PARAM id=\"reverbTime\" value=\"350.0000305175781\"/>"
               "<PARAM id=\"gain\" value=\"3.3\"/>stray text"
               "</parameters>");

    auto expected = Settings::factory();
    expected.raw["gain"] = 3.3f;
    expected.raw["mid"] = 7.0f; // not named: keeps its value
    expectSameSettings (Settings::of (processor), expected);

    const auto written = processor.createStateXml();
    EXPECT_TRUE (written->hasTagName ("PARAMETERS"));
    EXPECT_FALSE (written->hasAttribute ("futureSetting"));
    EXPECT_EQ (written->getChildByAttribute ("id", "reverbMorph"), nullptr);
    EXPECT_EQ (written->getChildByAttribute ("id", "reverbTime"), nullptr);
    // Only the known parameters are written; the unknown ids in the input add no children.
    EXPECT_EQ (written->getNumChildElements(), 32);
}

// A damaged project: every id several times over with different values, ids the plug-in never
// had, and stray children. Each parameter takes the value of its last entry (a value that does
// not read as a number counts as the default), and the next save holds each id once and nothing
// else.
TEST (HostState, ADamagedStateLeavesOnlyTheParametersBehind)
{
    VarnokAudioProcessor source;
    moveEverySettingOffDefault (source);
    const auto wanted = Settings::of (source);

    struct Entry { juce::String id, value; };
    std::vector<Entry> entries;

    // Each copy adds one row per parameter plus an unknown id and an empty id, 34 entries, so five
    // copies make 170 before the padding to 200.
    for (int copy = 0; copy < 5; ++copy)
    {
        for (const auto& row : expectedParameters)
        {
            // The copies before the last hold the other end of the range, or no number at all.
            const auto last = juce::String (wanted.raw.at (row.id), 9);
            // Nine decimals keep the written number close enough to read back as the same float.
            const auto other = juce::String (copy % 2 == 0 ? row.end : row.start, 9);
            entries.push_back ({ row.id, copy == 4 ? last : copy == 3 ? juce::String ("x") : other });
        }

        entries.push_back ({ "reverbMorph" + juce::String (copy), "1.0" });
        entries.push_back ({ "", "2.0" });
    }

    while (entries.size() < 200)
        entries.push_back ({ "unknown" + juce::String ((int) entries.size()), "0.5" });

    // futureSetting must not survive, while irPath and tunerRef are the two attributes the next
    // save keeps.
    juce::String text = "<PARAMETERS irPath=\"" + wanted.irPath + "\" tunerRef=\"443.5\" futureSetting=\"7\">";

    for (const auto& e : entries)
        text << "<PARAM id=\"" << e.id << "\" value=\"" << e.value << "\"/>";

    text << "<EXTRA id=\"stray\"/></PARAMETERS>";

    VarnokAudioProcessor restored;
    // The length field here is correct, so only the damaged content is being tested.
    restore (restored, hostBlock (text, text.getNumBytesAsUTF8()));
    expectSameSettings (Settings::of (restored), wanted);

    const auto block = blockOf (restored);
    // The framework's own reader decodes the block, showing exactly what the next save holds.
    const auto saved = VarnokAudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getNumAttributes(), 2) << saved->toString();
    EXPECT_EQ (saved->getNumChildElements(), 32) << saved->toString();

    std::map<juce::String, int> seen;

    for (auto* child : saved->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM")) << child->toString();
        // Counting per id catches both duplicates and stray ids; the tag check catches the EXTRA
        // child.
        ++seen[child->getStringAttribute ("id")];
    }

    for (const auto& row : expectedParameters)
        EXPECT_EQ (seen[row.id], 1) << row.id;

    // Loading the cleaned block again must reproduce the same settings.
    VarnokAudioProcessor again;
    restore (again, block);
    expectSameSettings (Settings::of (again), wanted);
}

TEST (StateXml, ImpulseResponsePathForms)
{
    // Relative paths resolve against the working directory, so their expected values are built
    // from it.
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    struct Case { const char* attribute; juce::String expected; };
    // A trailing slash is dropped. The backslash form's expected value is computed the same way as
    // cab.wav, so it holds whether the platform reads it as absolute or relative.
    const Case cases[] = {
        { "irPath=\"/data/IR/cab.wav\"", "/data/IR/cab.wav" },
        { "irPath=\"/data/IR/\"", "/data/IR" },
        { "irPath=\"cab.wav\"", cwd.getChildFile ("cab.wav").getFullPathName() },
        { "irPath=\"C:\\IR\\cab.wav\"", cwd.getChildFile ("C:\\IR\\cab.wav").getFullPathName() },
        { "irPath=\"\"", "" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        VarnokAudioProcessor processor;
        // An earlier path, so an empty or missing attribute visibly clears it rather than keeping
        // it.
        Access::setExternalIrPath (processor, juce::File ("/previous/cab.wav"));
        applyText (processor, juce::String ("<PARAMETERS ") + c.attribute + "/>");
        EXPECT_EQ (Access::externalIrPath (processor).getFullPathName(), c.expected) << c.attribute;
    }
}
