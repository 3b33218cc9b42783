#pragma once

#include <juce_core/juce_core.h>

// Draws the editor's background picture (2048 x 1646 baseline JPEG) into the folder; false when
// it failed.
bool writeBackgroundPicture (const juce::File& folder);
