/*
 * Paints a panel plate in four layers: a translucent dark rounded fill, a bevel stroke with a
 * top-left-to-bottom-right gradient, a dark inner stroke inset 3s, and four screws 18s in from the
 * corners drawn by drawScrew. Every size scales with s.
 */
#include "editor/PanelPainter.h"

void PanelPainter::drawPanelPlate (juce::Graphics& g, juce::Rectangle<float> r, float s)
{
    const auto corner = 14.0f * s;

    g.setColour (juce::Colour (0x9e000000));
    g.fillRoundedRectangle (r, corner);

    // Bevel: lit from the top left.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xbfb8b0aa), r.getX(), r.getY(),
                                             juce::Colour (0xe62a2422), r.getRight(), r.getBottom(), false));
    // The floor keeps the bevel visible at small scales: at s = 0.25, 3s is 0.75, so the stroke is
    // 1.5.
    g.drawRoundedRectangle (r, corner, juce::jmax (3.0f * s, 1.5f));

    g.setColour (juce::Colour (0xb2000000));
    // The inset width and height are clamped at zero for plates smaller than 6s.
    g.drawRoundedRectangle ({ r.getX() + 3.0f * s, r.getY() + 3.0f * s,
                              juce::jmax (r.getWidth() - 6.0f * s, 0.0f), juce::jmax (r.getHeight() - 6.0f * s, 0.0f) },
                            corner * 0.8f, juce::jmax (1.5f * s, 1.0f));

    const auto m = 9.0f * s;
    const juce::Point<float> screws[] { { r.getX() + 18.0f * s, r.getY() + 18.0f * s },
                                        { r.getRight() - 18.0f * s, r.getY() + 18.0f * s },
                                        { r.getX() + 18.0f * s, r.getBottom() - 18.0f * s },
                                        { r.getRight() - 18.0f * s, r.getBottom() - 18.0f * s } };

    for (const auto& c : screws)
        drawScrew (g, c, m, { juce::Colour (0xff2a2422), juce::Colour (0xcc000000), 0.6f }, juce::jmax (2.0f * s, 1.0f));
}

void PanelPainter::drawScrew (juce::Graphics& g, juce::Point<float> c, float r, const Screw& screw, float slotThickness)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa29a94), c.x - r, c.y - r, screw.shadow, c.x + r, c.y + r, false));
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);

    g.setColour (screw.slot);
    g.drawLine (c.x - screw.slotReach * r, c.y, c.x + screw.slotReach * r, c.y, slotThickness);
    g.drawLine (c.x, c.y - screw.slotReach * r, c.x, c.y + screw.slotReach * r, slotThickness);
}
