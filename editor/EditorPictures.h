#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's two pictures, decoded from the embedded data when first asked for and kept for the
// module's lifetime, so that a window opened again draws them without decoding them again. Not
// kept in the framework's image cache: its timer would be deleted off the message thread when a
// host unloads the module soon after a window closed.
class EditorPictures
{
public:
    // The pedal picture drawn over the whole design space (invalid if it could not be decoded).
    static juce::Image background();

    // The small knobs' face (invalid if it could not be decoded).
    static juce::Image knob();
};
