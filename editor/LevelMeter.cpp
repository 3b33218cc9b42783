#include "editor/LevelMeter.h"

#include "editor/Palette.h"

#include <cmath>

LevelMeter::LevelMeter()
{
    level = 0.0f;
}

void LevelMeter::setLevel (float newPeak)
{
    const auto decayed = level * meterDecay;
    level = decayed > newPeak ? decayed : newPeak;
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setColour (juce::Colour (0xff0a0808));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);

    constexpr float floorDb = -60.0f;
    auto db = floorDb;

    // A peak that is not a number falls through both tests and shows as an empty bar.
    if (level > 0.0f)
    {
        const auto levelDb = 20.0f * std::log10 (level);

        if (levelDb > floorDb)
            db = levelDb;
    }

    const auto t = juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);

    const auto colour = db > -3.0f  ? Palette::accentRed
                      : db > -12.0f ? juce::Colour (0xffe0902a)
                                    : juce::Colour (0xff5fa046);

    g.setColour (colour);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax ((w - 2.0f) * t, 0.0f), juce::jmax (h - 2.0f, 0.0f), 1.5f);
}
