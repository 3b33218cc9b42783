#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's dark, warm-grey and red look: colour scheme of the standard widgets, and the
// knobs, labels, text buttons and toggle switches drawn to match the pedal picture.
class VarnokLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VarnokLookAndFeel();
    ~VarnokLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The typeface all of the module's text is drawn with.
    static constexpr const char* typefaceName = "DejaVu Sans";

private:
    juce::Image knobImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnokLookAndFeel)
};
