#pragma once

#include <juce_core/juce_core.h>

// Writes the 15 factory preset texts into the folder; false when a file could not be written.
bool writeFactoryPresets (const juce::File& folder);
