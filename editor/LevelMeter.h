#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A horizontal peak bar, -60 dB to 0 dB linear in decibels, that falls back slowly.
class LevelMeter : public juce::Component
{
public:
    LevelMeter() = default;

    // Takes the newest peak (linear magnitude): it shows at once when above the level,
    // otherwise the level decays by one step.
    void setLevel (float newPeak);
    float getLevel() const noexcept { return level; }

    void paint (juce::Graphics&) override;

    static constexpr float meterDecay = 0.85f;

private:
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
