#pragma once

#include <juce_core/juce_core.h>

// Draws the small-knob picture (160 x 160 RGBA PNG) into the folder; false when it failed.
bool writeKnobPicture (const juce::File& folder);
