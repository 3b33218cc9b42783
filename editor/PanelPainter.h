#pragma once

#include <juce_graphics/juce_graphics.h>

// Paints the dark plates that the editor lays its panels and the top bar on.
struct PanelPainter
{
    // A bevelled plate with a screw in each corner, on screen rectangle r at design scale s.
    static void drawPanelPlate (juce::Graphics&, juce::Rectangle<float> r, float s);

    // A slotted screw head of the given radius at centre, lit from the top left; the slot's two
    // strokes reach slotReach times the radius either side.
    struct Screw { juce::Colour shadow, slot; float slotReach; };
    static void drawScrew (juce::Graphics&, juce::Point<float> centre, float radius, const Screw&, float slotThickness);
};
