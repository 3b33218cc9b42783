/*
 * Checks the generated table of embedded resources against the files behind it. Each identifier
 * must follow the naming rule below, the file names must stand in strictly ascending byte order,
 * and the lookup must match only exact identifiers. The fifteen factory presets are then parsed as
 * XML and every value is compared with a table of expected settings. The French guide is checked
 * for its encoding, its line endings and the order and underlining of its section headings.
 */
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>

#include "resources/EmbeddedResources.h"
#include "tests/ExpectedParameters.h"

namespace
{
// The identifier rule, written independently of the build's generator.
std::string identifierFor (const std::string& fileName)
{
    std::string id;

    // Spaces and dots become underscores, any other character that is neither alphanumeric nor an
    // underscore is dropped, and a leading digit gets an underscore in front: "01 Modern Metal
    // Rhythm.vkpreset" gives "_01_Modern_Metal_Rhythm_vkpreset".
    for (const auto c : fileName)
    {
        if (c == ' ' || c == '.')
            id += '_';
        else if (std::isalnum (static_cast<unsigned char> (c)) || c == '_')
            id += c;
    }

    if (! id.empty() && std::isdigit (static_cast<unsigned char> (id.front())))
        id.insert (id.begin(), '_');

    return id;
}

} // namespace

TEST (EmbeddedResources, TablesFollowTheFileNamesInByteOrder)
{
    ASSERT_EQ (numEmbeddedResources, 29);

    for (int i = 0; i < numEmbeddedResources; ++i)
    {
        SCOPED_TRACE (embeddedResourceFilenames[i]);
        EXPECT_EQ (embeddedResourceNames[i], identifierFor (embeddedResourceFilenames[i]));

        if (i > 0)
        {
            // strcmp compares bytes, so digits sort before capitals and capitals before lower
            // case: names starting "VK_" precede names starting "Va" because 'K' is below 'a'.
            EXPECT_LT (std::strcmp (embeddedResourceFilenames[i - 1], embeddedResourceFilenames[i]), 0);
        }

        int size = -1;
        const auto* data = findEmbeddedResource (embeddedResourceNames[i], size);
        EXPECT_NE (data, nullptr);
        EXPECT_GT (size, 0);
    }

    // The factory presets come first, in the order of their numbers.
    EXPECT_STREQ (embeddedResourceFilenames[0], "01 Modern Metal Rhythm.vkpreset");
    EXPECT_STREQ (embeddedResourceNames[3], "_04_Ultimate_80s_lead_vkpreset");
    EXPECT_STREQ (embeddedResourceFilenames[14], "15 Simple Clean.vkpreset");
    EXPECT_STREQ (embeddedResourceNames[15], "VK_1x12_Combo_wav");
    EXPECT_STREQ (embeddedResourceNames[25], "VK_4x12_Vintage_wav");
    EXPECT_STREQ (embeddedResourceNames[26], "Varnok_Aide_FR_txt");
    EXPECT_STREQ (embeddedResourceNames[27], "Varnok_Background_jpg");
    EXPECT_STREQ (embeddedResourceNames[28], "Varnok_Knob_png");
}

TEST (EmbeddedResources, LookupRejectsEverythingButAnIdentifier)
{
    int size = 0;
    const auto* first = findEmbeddedResource ("_01_Modern_Metal_Rhythm_vkpreset", size);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (size, 1322);
    EXPECT_EQ (first, EmbeddedData::_01_Modern_Metal_Rhythm_vkpreset);
    EXPECT_EQ (juce::String (first, 5), "<?xml");

    // The misses cover null, empty, the raw file name, a change of case, a trailing space and a
    // prefix, so the lookup must be an exact, case-sensitive match on the whole identifier.
    const char* const misses[] = { nullptr, "", "01 Modern Metal Rhythm.vkpreset", "_01_modern_metal_rhythm_vkpreset",
                                   "_01_Modern_Metal_Rhythm_vkpreset ", "Varnok" };

    for (const auto* name : misses)
    {
        SCOPED_TRACE (name != nullptr ? name : "(null)");
        // Presetting size to a non-zero value shows that each miss, the null name included, writes
        // 0 back.
        size = 1234;
        EXPECT_EQ (findEmbeddedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

//==============================================================================
namespace
{
// This sentinel lies far below every real setting in the table and marks a child written without a
// value attribute.
constexpr float noValue = -1.0e9f; // the child carries an id and no value

// One embedded preset: its identifier, its exact size in bytes, and which of the two child layouts
// it uses.
struct PresetColumn
{
    const char* identifier;
    int bytes;
    bool savedForm; // 34 children in byte order of ids, delays last; else 32 in layout order
};

// Entries follow resource table order, so entry i must be the i-th embedded name.
const PresetColumn presetColumns[15] = {
    { "_01_Modern_Metal_Rhythm_vkpreset", 1322, false }, { "_02_Heavy_Metal_Rhythm_vkpreset", 1581, true },
    { "_03_Ultimate_Power_lead_vkpreset", 1596, true },  { "_04_Ultimate_80s_lead_vkpreset", 1595, true },
    { "_05_Industrial_Metal_vkpreset", 1309, false },    { "_06_80s_Hard_Rock_vkpreset", 1322, false },
    { "_07_80s_Brown_Lead_vkpreset", 1323, false },      { "_08_Modern_Crunch_vkpreset", 1420, true },
    { "_09_Heavy_lead_vkpreset", 1582, true },           { "_10_Modern_lead_vkpreset", 1608, true },
    { "_11_Ultimate_lead_vkpreset", 1595, true },        { "_12_Crystal_Clean_vkpreset", 1323, false },
    { "_13_Clean_Ambient_vkpreset", 1474, false },       { "_14_Clean_Horizon_vkpreset", 1474, false },
    { "_15_Simple_Clean_vkpreset", 1487, false },
};

// The factory settings as a guitarist reads them, in parameter layout order.
const float presetValues[32][15] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { -60.0f, -64.1f, -59.3f, -62.9f, -55.0f, -75.0f, -80.0f, -70.0f, -64.1f, -64.1f, -59.3f, -90.0f, -90.0f, -90.0f, -90.0f },
    { 7.5f, 7.0f, 10.0f, 10.0f, 8.0f, 6.5f, 7.0f, 5.04f, 10.0f, 7.4f, 8.56f, 2.0f, 2.0f, 2.0f, 2.0f },
    { 6.0f, 5.0f, 5.0f, 5.0f, 6.5f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.36f, 5.04f, 5.04f },
    { 4.0f, 3.96f, 3.96f, 3.96f, 3.5f, 5.5f, 6.5f, 5.0f, 4.2f, 4.96f, 3.96f, 5.0f, 3.84f, 6.28f, 4.08f },
    { 6.0f, 5.0f, 5.56f, 5.56f, 5.5f, 6.0f, 5.5f, 5.0f, 5.0f, 5.6f, 5.0f, 6.0f, 4.84f, 4.84f, 6.08f },
    { 6.0f, 6.56f, 5.56f, 5.56f, 6.0f, 6.5f, 5.5f, 5.0f, 6.92f, 6.28f, 6.56f, 6.0f, 6.28f, 6.28f, 6.28f },
    { -6.8f, -4.2f, -2.7f, -2.7f, -5.0f, -6.7f, -6.1f, -8.1f, -4.2f, -5.7f, -4.2f, -7.2f, -7.5f, -7.5f, -7.5f },
    { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
    { 0, 2, 8, 9, 8, 9, 10, 0, 2, 1, 2, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1 },
    { 0.8f, 0.44f, 0.44f, 0.55f, 0.8f, 0.6f, 0.8f, 0.8f, 0.44f, 0.44f, 0.44f, 0.7f, 0.85f, 0.85f, 0.85f },
    { 5.0f, 2.8f, 2.8f, 3.12f, 5.0f, 3.0f, 5.0f, 5.0f, 2.8f, 2.8f, 2.8f, 5.0f, 4.32f, 4.32f, 4.32f },
    { 60.0f, 38.4f, 49.2f, 49.2f, 60.0f, 30.0f, 60.0f, 60.0f, 43.6f, 43.6f, 38.4f, 55.0f, 56.6f, 56.6f, 56.6f },
    { 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1 },
    { 90.0f, 67.0f, 79.4f, 79.4f, 100.0f, 85.0f, 85.0f, 85.0f, 67.0f, 50.2f, 79.4f, 85.0f, 81.4f, 81.4f, 81.4f },
    { 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1 },
    { 5.0f, 6.92f, 7.84f, 7.84f, 5.0f, 5.0f, 5.0f, 5.0f, 6.92f, 5.0f, 8.36f, 4.0f, 5.92f, 5.92f, 5.92f },
    { 8.0f, 12.7f, 12.7f, 12.7f, 8.0f, 8.0f, 8.0f, 8.0f, 12.7f, 8.0f, 12.7f, 12.0f, 14.5f, 14.5f, 14.5f },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 75.0f, 75.0f, 61.0f, 61.0f, 75.0f, 75.0f, 75.0f, 75.0f, 75.0f, 75.0f, 75.0f, 70.0f, 68.4f, 68.4f, 68.4f },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1 },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6.0f, 6.0f, 6.0f, 6.0f },
    { 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 6 },
    { 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1 },
    { 25.0f, 32.2f, 32.2f, 32.2f, 25.0f, 18.0f, 22.0f, 25.0f, 32.2f, 32.2f, 32.2f, 28.0f, 75.2f, 75.2f, 50.8f },
    { 4.0f, 4.48f, 4.48f, 4.48f, 4.0f, 3.5f, 4.0f, 4.0f, 6.36f, 6.36f, 4.48f, 5.0f, 10.0f, 10.0f, 5.08f },
    { 0, 0, 1, 1, 0, 0, 1, noValue, 1, 1, 1, 0, 1, 1, 0 },
    { 25.0f, 33.4f, 51.4f, 51.4f, 25.0f, 25.0f, 22.0f, noValue, 33.4f, 33.4f, 49.8f, 25.0f, 67.0f, 67.0f, 67.0f },
    { 400, 624, 624, 624, 400, 400, 380, noValue, 624, 624, 624, 400, 913, 913, 913 },
    { 35.0f, 34.6f, 45.0f, 32.0f, 35.0f, 35.0f, 30.0f, noValue, 34.6f, 34.6f, 45.0f, 35.0f, 48.7f, 22.8f, 22.8f },
};

// A linear search of the first 32 expected parameters by id; it returns -1 when the id is not
// among them, which the caller treats as a failure.
int findParameterRow (const juce::String& id)
{
    for (int i = 0; i < 32; ++i)
        if (id == expectedParameters[i].id)
            return i;

    return -1;
}

juce::StringArray expectedChildOrder (bool savedForm)
{
    juce::StringArray ids;

    for (const auto& p : expectedParameters)
        ids.add (p.id);

    if (! savedForm)
        return ids;

    // The saved form also carries two ids outside the layout, making 34, sorted case-sensitively
    // in ascending order.
    ids.add ("reverbMorph");
    ids.add ("reverbTime");
    ids.sort (false);

    // Each delay id is then taken out and appended, so the four end up last in the order listed
    // here, wherever the sort had placed them.
    for (const auto* delayId : { "delayFeedback", "delayMix", "delayOn", "delayTime" })
    {
        ids.removeString (delayId);
        ids.add (delayId);
    }

    return ids;
}
} // namespace

TEST (EmbeddedResources, FactoryPresetTextsHoldTheFactorySettings)
{
    for (int preset = 0; preset < 15; ++preset)
    {
        const auto& column = presetColumns[preset];
        SCOPED_TRACE (column.identifier);
        ASSERT_STREQ (embeddedResourceNames[preset], column.identifier);

        int size = 0;
        const auto* data = findEmbeddedResource (column.identifier, size);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (size, column.bytes);

        // The file form: declaration, an empty line, two-space indentation, CR LF after every line.
        const juce::String text = juce::String::fromUTF8 (data, size);
        // Prefix and suffix are compared exactly, so different indentation, a missing blank line
        // or bare LF line endings fail here.
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS irPath=\"\">\r\n  <PARAM id=\""));
        EXPECT_TRUE (text.endsWith ("</PARAMETERS>\r\n"));
        // Removing every CR LF pair must leave no lone CR or LF behind, so every line ending is
        // the pair.
        EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1);

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
        EXPECT_EQ (xml->getNumAttributes(), 1);
        // The default "absent" makes a missing attribute fail, while an empty attribute passes.
        EXPECT_EQ (xml->getStringAttribute ("irPath", "absent"), "");

        juce::StringArray order;

        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = child->getStringAttribute ("id");
            order.add (id);

            // These two ids are not in the settings table and hold fixed values, 0 and 350, in
            // whichever presets carry them.
            if (id == "reverbMorph" || id == "reverbTime")
            {
                EXPECT_NEAR (child->getDoubleAttribute ("value"), id == "reverbMorph" ? 0.0 : 350.0, 0.001) << id;
                continue;
            }

            const auto row = findParameterRow (id);
            ASSERT_GE (row, 0) << id;

            const auto expected = presetValues[row][preset];

            // Preset 08 has no value in the last four rows, so its children there must carry only
            // an id.
            if (expected == noValue)
            {
                EXPECT_FALSE (child->hasAttribute ("value")) << id;
                continue;
            }

            ASSERT_TRUE (child->hasAttribute ("value")) << id;
            // A value may be rounded to the parameter's step: anything just under half an interval
            // away passes, so an interval of 0.1 allows 0.0495 and the next step fails.
            const auto halfStep = 0.5 * expectedParameters[row].interval;
            EXPECT_NEAR (child->getDoubleAttribute ("value"), expected, halfStep * 0.99) << id;
        }

        // The order of the children must match the form the column names, not just the set of ids.
        EXPECT_EQ (order, expectedChildOrder (column.savedForm));
    }
}

TEST (EmbeddedResources, FrenchGuideIsPlainUtf8WithItsSectionsInOrder)
{
    const auto* data = EmbeddedData::Varnok_Aide_FR_txt;
    const auto size = EmbeddedData::Varnok_Aide_FR_txtSize;
    ASSERT_GT (size, 3);
    // The file must not open with the first two bytes of a UTF-8 byte-order mark.
    EXPECT_FALSE (static_cast<unsigned char> (data[0]) == 0xef && static_cast<unsigned char> (data[1]) == 0xbb);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (data, size));
    EXPECT_EQ (std::memchr (data, '\r', static_cast<size_t> (size)), nullptr);
    EXPECT_EQ (std::memchr (data, 0, static_cast<size_t> (size)), nullptr);

    const auto text = juce::String::fromUTF8 (data, size);
    const auto lines = juce::StringArray::fromLines (text);
    ASSERT_GT (lines.size(), 2);
    EXPECT_EQ (lines[0], "QUELLAR V1.0 - GUIDE D'UTILISATION");
    EXPECT_EQ (lines[1], juce::String::repeatedString ("=", lines[0].length()));
    EXPECT_TRUE (text.endsWith ("\nAssistance et nouveaut\xc3\xa9s : https://quellar.example.com\n"));

    // The platform's own words are filled in when the guide is shown.
    for (const auto* token : { "{{AUDIO_DRIVER_HINT}}", "{{AUDIO_PARAGRAPH}}", "{{PRESETS_FOLDER}}" })
        EXPECT_TRUE (text.contains (token)) << token;

    EXPECT_TRUE (lines.contains ("{{AUDIO_PARAGRAPH}}"));

    // Accented letters are written as UTF-8 byte escapes; the literal is split before "DALE"
    // because the D would otherwise be read as one more hex digit of the escape.
    const char* const headings[] = {
        "1. PREMIERS PAS (APPLICATION AUTONOME)", "2. LA P\xc3\x89" "DALE (\xc3\x80 GAUCHE)", "3. CAB (BAFFLE)",
        "4. CLEAN (CANAL CLAIR)", "5. COMP / SUSTAIN (COMPRESSEUR)", "6. DOUBLER (DOUBLEUR)", "7. CHORUS",
        "8. REVERB", "9. DELAY", "10. OUTPUT (SORTIE)", "ACCORDEUR", "11. PRESETS",
        "12. R\xc3\x89GLAGES DE D\xc3\x89MARRAGE ET R\xc3\x89INITIALISATION", "13. UTILISER LE PLUG-IN VST3",
        "14. D\xc3\x89PANNAGE"
    };

    // Starting at 0 also requires the first heading to come after the title line; a missing
    // heading gives -1 and fails the check below.
    int previous = 0;

    for (const auto* heading : headings)
    {
        const auto title = juce::String::fromUTF8 (heading);
        const auto index = lines.indexOf (title);
        SCOPED_TRACE (heading);
        ASSERT_GT (index, previous);
        // Length counts characters, not bytes, so a two-byte accented letter takes a single '-' in
        // the underline.
        EXPECT_EQ (lines[index + 1], juce::String::repeatedString ("-", title.length()));
        EXPECT_TRUE (lines[index - 1].isEmpty());
        previous = index;
    }
}
