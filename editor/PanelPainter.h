#pragma once

#include <juce_graphics/juce_graphics.h>

// Paints the dark plates that the editor lays its panels and the top bar on.
struct PanelPainter
{
    // A bevelled plate with a screw in each corner, on screen rectangle r at design scale s.
    static void drawPanelPlate (juce::Graphics&, juce::Rectangle<float> r, float s);
};
