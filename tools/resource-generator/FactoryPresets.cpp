/*
 * Builds the 15 factory preset files from one table of text values, reproducing the numbers and
 * child order each preset was saved with. writeFactoryPresets walks the presets in file order.
 * makePreset picks the table rows that have a cell for that preset, reorders them when getForm
 * reports byte order, and turns each cell into a PARAM child. storedValue decides whether a cell's
 * number is written as typed or as the single-precision value the parameter's range would snap it
 * to.
 */
#include "tools/resource-generator/FactoryPresets.h"

namespace
{
// One row per parameter, one column per preset (01 to 15), in parameter units. "-" is a child
// with no value; an empty cell leaves the child out. A value written with more digits than its
// step was stored off the step by the build that saved it, and is kept exactly so.
struct Row
{
    const char* id;
    float start, end, interval; // the parameter's range; an interval of 0 names no parameter
    // Indexed by the zero-based preset, so column k belongs to file k + 1 in presetFileNames.
    const char* values[15];
};

// clang-format off
const Row presetTable[] = {
    { "input",           0,    1,    1,    { "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0" } },
    { "gate",          -90,  -20, 0.1f,    { "-60.0", "-64.1", "-59.3", "-62.9", "-55.0", "-75.0", "-80.0", "-70.000008", "-64.1", "-64.1", "-59.3", "-90.0", "-90.0", "-90.0", "-90.0" } },
    { "gain",            0,   10, 0.01f,   { "7.50", "7.00", "10.00", "10.00", "8.00", "6.50", "7.00", "5.04", "10.00", "7.40", "8.56", "2.00", "2.00", "2.00", "2.00" } },
    { "bass",            0,   10, 0.01f,   { "6.00", "5.00", "5.00", "5.00", "6.50", "5.00", "5.00", "5.0000005", "5.00", "5.00", "5.00", "5.00", "6.36", "5.04", "5.04" } },
    { "mid",             0,   10, 0.01f,   { "4.00", "3.96", "3.96", "3.96", "3.50", "5.50", "6.50", "5.00", "4.20", "4.96", "3.96", "5.00", "3.84", "6.28", "4.08" } },
    { "treble",          0,   10, 0.01f,   { "6.00", "5.00", "5.56", "5.56", "5.50", "6.00", "5.50", "5.00", "5.00", "5.60", "5.00", "6.00", "4.84", "4.84", "6.08" } },
    { "presence",        0,   10, 0.01f,   { "6.00", "6.56", "5.56", "5.56", "6.00", "6.50", "5.50", "5.00", "6.92", "6.28", "6.56", "6.00", "6.28", "6.28", "6.28" } },
    { "volume",        -40,   18, 0.1f,    { "-6.8", "-4.2", "-2.7", "-2.7", "-5.0", "-6.7", "-6.1", "-8.1", "-4.2", "-5.7", "-4.2", "-7.2", "-7.5", "-7.5", "-7.5" } },
    { "cab",             0,    1,    1,    { "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1" } },
    { "cabModel",        0,   11,    1,    { "0", "2", "8", "9", "8", "9", "10", "0", "2", "1", "2", "0", "0", "0", "0" } },
    { "bypass",          0,    1,    1,    { "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0" } },
    { "chorusOn",        0,    1,    1,    { "0", "1", "1", "1", "0", "1", "0", "1", "1", "1", "1", "1", "1", "1", "1" } },
    { "chorusRate",   0.1f,    5, 0.01f,   { "0.80", "0.44", "0.44", "0.55", "0.80", "0.60", "0.80", "0.80", "0.44", "0.44", "0.44", "0.70", "0.85", "0.85", "0.85" } },
    { "chorusDepth",     0,   10, 0.01f,   { "5.00", "2.80", "2.80", "3.12", "5.00", "3.00", "5.00", "5.00", "2.80", "2.80", "2.80", "5.00", "4.32", "4.32", "4.32" } },
    { "chorusMix",       0,  100, 0.1f,    { "60.0", "38.4", "49.2", "49.2", "60.0", "30.0", "60.0", "60.0", "43.6", "43.6", "38.4", "55.0", "56.6", "56.6", "56.6" } },
    { "doublerOn",       0,    1,    1,    { "1", "1", "1", "1", "1", "0", "0", "1", "1", "1", "1", "0", "1", "1", "1" } },
    { "doublerWidth",    0,  100, 0.1f,    { "90.0", "67.0", "79.4", "79.4", "100.0", "85.0", "85.0", "85.0", "67.0", "50.2", "79.4", "85.0", "81.4", "81.4", "81.4" } },
    { "compOn",          0,    1,    1,    { "0", "0", "1", "1", "0", "0", "0", "0", "0", "1", "1", "1", "1", "1", "1" } },
    { "compSustain",     0,   10, 0.01f,   { "5.00", "6.92", "7.84", "7.84", "5.00", "5.00", "5.00", "5.00", "6.92", "5.0000005", "8.36", "4.00", "5.92", "5.92", "5.92" } },
    { "compAttack",      1,   50, 0.1f,    { "8.0", "12.7", "12.7", "12.7", "8.0", "8.0", "8.0", "8.0", "12.7", "8.0", "12.7", "12.0", "14.5", "14.5", "14.5" } },
    { "compLevel",     -12,   12, 0.1f,    { "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0" } },
    { "compBlend",       0,  100, 0.1f,    { "75.0", "75.0", "61.0", "61.0", "75.0", "75.0", "75.0", "75.0", "75.0", "75.0", "75.0", "70.0", "68.4", "68.4", "68.4" } },
    { "cleanOn",         0,    1,    1,    { "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1", "1", "1", "1" } },
    { "cleanLevel",    -24,   24, 0.1f,    { "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "6.0", "6.0", "6.0", "6.0" } },
    { "cleanCabModel",   0,   11,    1,    { "7", "7", "7", "7", "7", "7", "7", "7", "7", "7", "7", "7", "7", "8", "6" } },
    { "reverbOn",        0,    1,    1,    { "0", "1", "1", "1", "0", "1", "1", "0", "1", "1", "1", "1", "1", "1", "1" } },
    { "reverbMix",       0,  100, 0.1f,    { "25.0", "32.2", "32.2", "32.2", "25.0", "18.0", "22.0", "25.0", "32.2", "32.2", "32.2", "28.0", "75.2", "75.2", "50.8" } },
    { "reverbDecay",     0,   10, 0.01f,   { "4.00", "4.48", "4.48", "4.48", "4.00", "3.50", "4.00", "4.00", "6.36", "6.36", "4.48", "5.00", "10.00", "10.00", "5.08" } },
    { "delayOn",         0,    1,    1,    { "0", "0", "1", "1", "0", "0", "1", "-", "1", "1", "1", "0", "1", "1", "0" } },
    { "delayMix",        0,  100, 0.1f,    { "25.0", "33.4", "51.4", "51.4", "25.0", "25.0", "22.0", "-", "33.4", "33.4", "49.8", "25.0", "67.0", "67.0", "67.0" } },
    { "delayTime",      60, 1500,    1,    { "400", "624", "624", "624", "400", "400", "380", "-", "624", "624", "624", "400", "913", "913", "913" } },
    { "delayFeedback",   0,   90, 0.1f,    { "35.0", "34.6", "45.0", "32.0", "35.0", "35.0", "30.0", "-", "34.6", "34.6", "45.0", "35.0", "48.7", "22.8", "22.8" } },
    // Values of an older reverb that no parameter takes any more.
    { "reverbMorph",     0,    0,    0,    { "", "0", "0", "0", "", "", "", "0", "0", "0", "0", "", "", "", "" } },
    { "reverbTime",      0,    0,    0,    { "", "350.00003", "350.00003", "350.00003", "", "", "", "350.00003", "350.00003", "350.00003", "350.00003", "", "", "", "" } },
};
// clang-format on

const char* const presetFileNames[15] = {
    "01 Modern Metal Rhythm.vkpreset", "02 Heavy Metal Rhythm.vkpreset", "03 Ultimate Power lead.vkpreset",
    "04 Ultimate 80's lead.vkpreset",  "05 Industrial Metal.vkpreset",   "06 80s Hard Rock.vkpreset",
    "07 80s Brown Lead.vkpreset",      "08 Modern Crunch.vkpreset",      "09 Heavy lead.vkpreset",
    "10 Modern lead.vkpreset",         "11 Ultimate lead.vkpreset",      "12 Crystal Clean.vkpreset",
    "13 Clean Ambient.vkpreset",       "14 Clean Horizon.vkpreset",      "15 Simple Clean.vkpreset"
};

// How each preset was saved. Hand-written presets hold short numbers in the parameter order,
// with the volume as the plug-in stored it; saved ones hold every value as the plug-in stored
// it (a single-precision float on its step, widened to double), either in parameter order or in
// byte order of the ids with the four delay children moved to the end.
enum class Form { handWritten, savedInLayoutOrder, savedInByteOrder };

// Maps a zero-based preset index to the way its file was saved.
Form getForm (int preset)
{
    // Adding one lets the cases name the file numbers: preset index 1 is case 2, "02 Heavy Metal
    // Rhythm", which is saved in byte order.
    switch (preset + 1)
    {
        case 2: case 3: case 4: case 8: case 9: case 10: case 11: return Form::savedInByteOrder;
        case 13: case 14: case 15:                                  return Form::savedInLayoutOrder;
        default:                                                    return Form::handWritten;
    }
}

// Used by the byte-order sort, where delayOn, delayMix, delayTime and delayFeedback are the rows
// whose ids start with "delay".
bool isDelayId (const char* id) { return juce::String (id).startsWith ("delay"); }

int countDecimals (const juce::String& text)
{
    // Counts the characters after the first point, trailing zeros included, so "-70.000008" gives
    // 6, "7.50" gives 2 and "400" gives 0.
    return text.containsChar ('.') ? text.fromFirstOccurrenceOf (".", false, false).length() : 0;
}

// The value as the plug-in stores it: snapped to the step in single precision, as the
// framework's range does, unless the text says it lies off the step.
double storedValue (const Row& row, const juce::String& text)
{
    // Parsed in single precision, matching the float the plug-in keeps.
    const auto value = text.getFloatValue();

    // Rows with a zero interval (the two old reverb values) have no range to snap to, so
    // "350.00003" goes through as parsed.
    if (row.interval <= 0.0f)
        return static_cast<double> (value);

    const auto stepDecimals = countDecimals (juce::String (row.interval));

    // Because the threshold is at least two decimals, texts such as "7.50" or "-6.8" are always
    // snapped. Only a text with more decimals than both two and the step's own count, such as
    // "5.0000005", skips the snap and keeps its off-step float.
    if (countDecimals (text) > juce::jmax (2, stepDecimals))
        return static_cast<double> (value);

    // snapToLegalValue rounds to the nearest start + k * interval in float and clamps into
    // start..end, so "7.50" on gain's 0 to 10 range in 0.01 steps comes back as the float nearest
    // 7.5.
    const juce::NormalisableRange<float> range (row.start, row.end, row.interval);
    return static_cast<double> (range.snapToLegalValue (value));
}

std::unique_ptr<juce::XmlElement> makePreset (int preset)
{
    const auto form = getForm (preset);

    // Rows keep table order unless re-sorted below. An empty cell drops the row, so presets 01,
    // 05, 06, 07 and 12 to 15 get no reverbMorph or reverbTime child.
    juce::Array<const Row*> rows;

    for (const auto& row : presetTable)
        if (juce::String (row.values[preset]).isNotEmpty())
            rows.add (&row);

    if (form == Form::savedInByteOrder)
    {
        // The sort is stable, and the comparator puts every non-delay row before every delay row
        // and then orders each group by strcmp. Uppercase therefore sorts before lowercase:
        // "cleanCabModel" precedes "cleanLevel", and the chorus rows come out Depth, Mix, On, Rate
        // instead of the table's order.
        std::stable_sort (rows.begin(), rows.end(), [] (const Row* a, const Row* b)
        {
            const auto aDelay = isDelayId (a->id), bDelay = isDelayId (b->id);

            // When exactly one of the two is a delay row, a goes first only if b is that delay
            // row.
            if (aDelay != bDelay)
                return bDelay;

            return std::strcmp (a->id, b->id) < 0;
        });
    }

    auto root = std::make_unique<juce::XmlElement> ("PARAMETERS");
    root->setAttribute ("irPath", juce::String());

    for (const auto* row : rows)
    {
        auto* child = root->createNewChildElement ("PARAM");
        // The id is set before the "-" check, so a "-" cell still yields a PARAM with an id but no
        // value attribute, as preset 08's four delay children do.
        child->setAttribute ("id", row->id);

        const juce::String text (row->values[preset]);

        if (text == "-")
            continue;

        // Saved presets send every value through storedValue. Hand-written ones do so only for
        // volume and otherwise keep the parsed double, so gain "7.50" is written as 7.5.
        const auto asStored = form != Form::handWritten || juce::String (row->id) == "volume";
        // The stored value is a float widened to double, so it carries the float's rounding
        // instead of the decimal typed in the table.
        const juce::var value (asStored ? storedValue (*row, text) : text.getDoubleValue());
        child->setAttribute ("value", value.toString());
    }

    return root;
}
} // namespace

// Rewrites the 15 files in order and returns false at the first one that cannot be opened or
// written; files written before that point stay on disk.
bool writeFactoryPresets (const juce::File& folder)
{
    for (int preset = 0; preset < 15; ++preset)
    {
        const auto file = folder.getChildFile (presetFileNames[preset]);
        // Deleted first because FileOutputStream opens an existing file at its end, so the new
        // text would otherwise be appended to the old.
        file.deleteFile();

        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        makePreset (preset)->writeTo (out);
        // Flushing before the status check makes buffered write errors show up in getStatus.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return true;
}
