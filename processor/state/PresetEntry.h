#pragma once

#include <juce_core/juce_core.h>

// One entry of the preset list: a factory preset embedded in the module or a user preset file.
struct PresetEntry
{
    juce::String name;
    bool isFactory = false;
    juce::File filePath;
    int resourceIndex = -1;
};
