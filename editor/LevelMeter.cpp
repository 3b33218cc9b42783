#include "editor/LevelMeter.h"

#include "editor/Palette.h"

#include <cmath>

namespace
{
constexpr float floorDb = -60.0f;

// Everything the bar shows follows from this: a level at or below the floor, and one that is
// not a number (it falls through both tests), show as an empty bar.
float shownDb (float level)
{
    if (level > 0.0f)
    {
        const auto levelDb = 20.0f * std::log10 (level);

        if (levelDb > floorDb)
            return levelDb;
    }

    return floorDb;
}
} // namespace

void LevelMeter::setLevel (float newPeak)
{
    const auto dbBefore = shownDb (level);
    const auto decayed = level * meterDecay;
    level = decayed > newPeak ? decayed : newPeak;

    // A meter that has fallen to the floor stays still instead of repainting every tick.
    if (shownDb (level) != dbBefore)
        repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setColour (juce::Colour (0xff0a0808));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);

    const auto db = shownDb (level);
    const auto t = juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);

    const auto colour = db > -3.0f  ? Palette::accentRed
                      : db > -12.0f ? juce::Colour (0xffe0902a)
                                    : juce::Colour (0xff5fa046);

    g.setColour (colour);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax ((w - 2.0f) * t, 0.0f), juce::jmax (h - 2.0f, 0.0f), 1.5f);
}
