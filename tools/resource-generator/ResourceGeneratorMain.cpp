/*
 * Writes the requested group (presets, cabinets, pictures or all) into an existing folder resolved
 * against the working directory. Exits 0 on success, 1 on a missing folder or failed write, and 2
 * on too few arguments.
 */
#include <juce_graphics/juce_graphics.h>

#include "tools/resource-generator/BackgroundPicture.h"
#include "tools/resource-generator/CabinetImpulseResponses.h"
#include "tools/resource-generator/FactoryPresets.h"
#include "tools/resource-generator/KnobPicture.h"

// Writes the module's generated data blocks into a folder (normally resources/embedded).
int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <output folder> presets|cabinets|pictures|all\n", argv[0]);
        return 2;
    }

    // Graphics initialisation is needed before the picture generators use images and fonts.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String what (argv[2]);
    const auto all = what == "all";

    if (! folder.isDirectory())
    {
        std::fprintf (stderr, "no such folder: %s\n", argv[1]);
        return 1;
    }

    bool ok = true;

    // ok sits on the right so every requested group still runs after an earlier failure.
    if (all || what == "presets")
        ok = writeFactoryPresets (folder) && ok;

    if (all || what == "cabinets")
        ok = writeCabinetImpulseResponses (folder, true) && ok;

    if (all || what == "pictures")
        ok = writeKnobPicture (folder) && writeBackgroundPicture (folder) && ok;

    if (! ok)
        std::fprintf (stderr, "could not write every file\n");

    return ok ? 0 : 1;
}
