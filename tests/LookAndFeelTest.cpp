#include <gtest/gtest.h>

#include "editor/Palette.h"
#include "editor/VarnokLookAndFeel.h"
#include "tests/EditorFixture.h"

#include <cmath>

namespace
{
constexpr float startAngle = 1.25f * juce::MathConstants<float>::pi;
constexpr float endAngle = 2.75f * juce::MathConstants<float>::pi;

juce::Image drawKnob (VarnokLookAndFeel& lookAndFeel, juce::Slider& slider, int w, int h, float sliderPos)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    lookAndFeel.drawRotarySlider (g, 0, 0, w, h, sliderPos, startAngle, endAngle, slider);
    return image;
}

// The point of the value arc at a fraction of the sweep, for a knob of radius R centred in its box.
juce::Point<int> arcPoint (int w, int h, float fraction)
{
    const auto radius = static_cast<float> (juce::jmin (w, h)) / 2.0f * 79.0f / 82.0f;
    const auto angle = startAngle + fraction * (endAngle - startAngle);
    return { juce::roundToInt (static_cast<float> (w) / 2.0f + std::sin (angle) * radius),
             juce::roundToInt (static_cast<float> (h) / 2.0f - std::cos (angle) * radius) };
}

bool isRed (juce::Colour c) { return c.getAlpha() > 128 && c.getRed() > 150 && c.getGreen() < 100; }
} // namespace

TEST (VarnokLookAndFeel, ValueArcStartsJustAboveTheMinimum)
{
    VarnokLookAndFeel lookAndFeel;
    juce::Slider slider;

    const std::pair<float, bool> cases[] { { 0.0f, false }, { 0.001f, false }, { 0.0011f, true }, { 0.5f, true } };

    for (const auto& [position, arc] : cases)
    {
        SCOPED_TRACE (position);
        const auto image = drawKnob (lookAndFeel, slider, 164, 164, position);
        const auto start = arcPoint (164, 164, 0.0f);
        EXPECT_EQ (isRed (image.getPixelAt (start.x, start.y)), arc);

        // Beyond the value the track stays dark.
        const auto beyond = arcPoint (164, 164, 0.75f);
        EXPECT_FALSE (isRed (image.getPixelAt (beyond.x, beyond.y)));
    }

    // Half way, the arc runs up to the top of the knob, and the pointer points straight up.
    const auto half = drawKnob (lookAndFeel, slider, 164, 164, 0.5f);
    const auto quarter = arcPoint (164, 164, 0.25f);
    EXPECT_TRUE (isRed (half.getPixelAt (quarter.x, quarter.y)));
    EXPECT_TRUE (colourIs (half.getPixelAt (82, 82 - 40), Palette::cream, 30));
}

TEST (VarnokLookAndFeel, KnobPictureOnlyForSlidersMarkedMini)
{
    VarnokLookAndFeel lookAndFeel;

    struct Case
    {
        const char* name;
        std::function<void (juce::Slider&)> mark;
        bool picture;
    };

    const Case cases[] {
        { "no property", [] (juce::Slider&) {}, false },
        { "mini true",   [] (juce::Slider& s) { s.getProperties().set ("mini", true); }, true },
        { "mini false",  [] (juce::Slider& s) { s.getProperties().set ("mini", false); }, true },
    };

    for (const auto& c : cases)
    {
        juce::Slider slider;
        c.mark (slider);
        const auto image = drawKnob (lookAndFeel, slider, 130, 130, 0.5f);

        // The centre lies inside the pointer's gap: only the picture's face covers it.
        EXPECT_EQ (image.getPixelAt (65, 65).getAlpha() == 255, c.picture) << c.name;
    }
}

TEST (VarnokLookAndFeel, NonSquareKnobStaysCircularAndCentred)
{
    VarnokLookAndFeel lookAndFeel;
    juce::Slider slider;
    const auto image = drawKnob (lookAndFeel, slider, 200, 100, 1.0f);

    // Full arc of radius 48 around (100, 50): red on the left and right, nothing at the box's edges.
    EXPECT_TRUE (isRed (image.getPixelAt (100 - 48, 50)));
    EXPECT_TRUE (isRed (image.getPixelAt (100 + 48, 50)));
    EXPECT_EQ (image.getPixelAt (5, 50).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (195, 50).getAlpha(), 0);
}

TEST (VarnokLookAndFeel, ToggleLedAndTextButtonStates)
{
    VarnokLookAndFeel lookAndFeel;

    juce::ToggleButton toggle ("Chorus");
    toggle.setSize (220, 46);
    const auto ledCentre = juce::Point<int> (juce::roundToInt (0.18f * 46.0f + 0.21f * 46.0f), 23);

    for (const auto on : { false, true })
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 220, 46, true);
        juce::Graphics g (image);
        lookAndFeel.drawToggleButton (g, toggle, false, false);
        EXPECT_TRUE (colourIs (image.getPixelAt (ledCentre.x, ledCentre.y), on ? Palette::ledLit : Palette::ledUnlit)) << on;

        // Only a lit LED has a glow around it.
        const auto beside = image.getPixelAt (ledCentre.x, ledCentre.y - 13);
        EXPECT_EQ (beside.getAlpha() > 0, on);
    }

    // A narrow toggle still draws its LED, with no room for text.
    toggle.setSize (30, 46);
    juce::Image narrow (juce::Image::ARGB, 30, 46, true);
    {
        juce::Graphics g (narrow);
        lookAndFeel.drawToggleButton (g, toggle, false, false);
    }
    EXPECT_GT (narrow.getPixelAt (ledCentre.x, ledCentre.y).getAlpha(), 200);

    // Pressing a text button turns its gradient upside down.
    juce::TextButton button ("Reset");
    button.setSize (120, 46);

    for (const auto down : { false, true })
    {
        juce::Image image (juce::Image::ARGB, 120, 46, true);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, {}, false, down);
        const auto top = image.getPixelAt (60, 4);
        const auto bottom = image.getPixelAt (60, 41);
        EXPECT_EQ (top.getBrightness() > bottom.getBrightness(), ! down) << down;
    }
}

TEST (VarnokLookAndFeel, LabelDrawsItsOwnColourOverAnOffsetShadow)
{
    VarnokLookAndFeel lookAndFeel;
    juce::Label label ({}, "|");
    label.setLookAndFeel (&lookAndFeel);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setFont (juce::Font (40.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::centred);
    label.setSize (40, 20); // lower than the font: still one line
    label.setColour (juce::Label::backgroundColourId, juce::Colours::blue); // plays no part

    juce::Image image (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawLabel (g, label);
    }

    int white = 0, shadowOnly = 0, blue = 0;

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            white += (c.getAlpha() > 200 && c.getBrightness() > 0.9f) ? 1 : 0;
            shadowOnly += (c.getAlpha() > 150 && c.getBrightness() < 0.1f) ? 1 : 0;
            blue += c.getBlue() > 200 && c.getRed() < 50 ? 1 : 0;
        }

    EXPECT_GT (white, 10);
    EXPECT_GT (shadowOnly, 5);
    EXPECT_EQ (blue, 0);
    label.setLookAndFeel (nullptr);
}
