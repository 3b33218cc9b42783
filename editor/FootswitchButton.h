#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The pedal's bypass footswitch: a transparent button over the switch in the background
// picture that draws only the ring of light around it. Toggle state on means bypassed.
class FootswitchButton : public juce::Button
{
public:
    FootswitchButton();
    ~FootswitchButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootswitchButton)
};
