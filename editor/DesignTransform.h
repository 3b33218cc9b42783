#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor is drawn in the 2048 x 1646 space of its background picture; this maps that
// space, scaled uniformly and centred, into a window of any size.
struct DesignTransform
{
    static constexpr float designWidth = 2048.0f;
    static constexpr float designHeight = 1646.0f;

    float scale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    static DesignTransform forSize (int width, int height) noexcept
    {
        const auto w = static_cast<float> (width);
        const auto h = static_cast<float> (height);

        DesignTransform t;
        t.scale = juce::jmin (h / designHeight, w * (1.0f / designWidth));
        t.offsetX = (w - designWidth * t.scale) * 0.5f;
        t.offsetY = (h - designHeight * t.scale) * 0.5f;
        return t;
    }

    // Position and size are rounded separately, so neighbours may overlap or gap by a pixel.
    juce::Rectangle<int> designToScreen (float x, float y, float w, float h) const noexcept
    {
        return { juce::roundToInt (x * scale + offsetX), juce::roundToInt (y * scale + offsetY),
                 juce::roundToInt (w * scale), juce::roundToInt (h * scale) };
    }

    juce::Rectangle<float> designToScreenFloat (float x, float y, float w, float h) const noexcept
    {
        return { x * scale + offsetX, y * scale + offsetY, w * scale, h * scale };
    }

    juce::Point<float> designToScreenFloat (float x, float y) const noexcept
    {
        return { x * scale + offsetX, y * scale + offsetY };
    }
};
