/*
 * Draws the bypass footswitch as a ring of light whose size follows the button's width. Clicking
 * flips the toggle state: a dim ring shows bypass, and a red glowing ring shows the pedal active.
 */
#include "editor/FootswitchButton.h"

#include "editor/Palette.h"

FootswitchButton::FootswitchButton()
    : juce::Button ("Footswitch")
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

FootswitchButton::~FootswitchButton() = default;

void FootswitchButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    // The button's design size is 184 x 184, so its width gives the editor's scale.
    const auto width = static_cast<float> (getWidth());
    const auto s = width / 184.0f;
    const auto cx = width / 2.0f;
    const auto cy = static_cast<float> (getHeight()) / 2.0f;
    const auto ringRadius = 61.0f * s;
    const juce::Rectangle<float> ring (cx - ringRadius, cy - ringRadius, 2.0f * ringRadius, 2.0f * ringRadius);

    // Toggle on means bypassed, so only the thin unlit ring is drawn.
    if (getToggleState())
    {
        g.setColour (Palette::ledUnlit.withAlpha (static_cast<juce::uint8> (0xcc)));
        g.drawEllipse (ring, 3.0f * s);
    }
    else
    {
        // Wide faint strokes under narrow strong ones: the glow fades away from the ring.
        for (int k = 5; k >= 1; --k)
        {
            // k runs from 5 down to 1, giving widths from 20s to 4s and alpha from 0.07 to 0.35,
            // so the widest, faintest stroke is drawn first.
            g.setColour (Palette::accentRed.withAlpha (static_cast<float> (6 - k) * 0.07f));
            g.drawEllipse (ring, 4.0f * static_cast<float> (k) * s);
        }

        g.setColour (Palette::ledLit);
        g.drawEllipse (ring, 2.5f * s);
    }

    // On hover, a faint white disc is filled just inside the ring (radius 56 against 61).
    if (shouldDrawButtonAsHighlighted)
    {
        const auto radius = 56.0f * s;
        g.setColour (juce::Colour (0x0fffffff));
        g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
    }
}
