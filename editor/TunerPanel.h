#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include "editor/PitchDetector.h"

class VarnokAudioProcessor;

// The chromatic tuner shown over the effect panels: note, octave, cents needle, frequency,
// flat / in-tune / sharp LEDs, the reference pitch of A4 and the output mute.
class TunerPanel : public juce::Component,
                   public juce::Timer
{
public:
    explicit TunerPanel (VarnokAudioProcessor& processorToUse);
    ~TunerPanel() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Every 50 ms while shown: copy the newest tuner samples, detect, update the display.
    void timerCallback() override;

    std::function<void()> onClose;

private:
    friend struct TunerPanelTestAccess;

    void updateReferenceLabel();
    void onReferenceDownClicked();
    void onReferenceUpClicked();
    void onMuteOutputClicked();
    void onCloseClicked();

    void noteMissedDeviceCycles();
    void acceptEstimate (double frequencyHz);
    void countMiss();

    juce::String centsLine() const;
    juce::String frequencyLine() const;

    VarnokAudioProcessor& processor;
    PitchDetector pitchDetector { 0.15 };
    std::vector<float> analysisBuffer;

    // Display state: written by the timer and visibilityChanged, read by paint.
    std::vector<double> recentPitches;
    bool hasPitch = false;
    int missCount = 0;
    double pitchHz = 0.0;
    double cents = 0.0;
    double smoothedCents = 0.0;
    juce::String noteName;
    int octave = 0;
    int deviceXRuns = -1;

    juce::TextButton referenceDownButton { "-" };
    juce::TextButton referenceUpButton { "+" };
    juce::TextButton closeButton { "CLOSE" };
    juce::Label referenceLabel;
    juce::ToggleButton muteOutputToggle { "Mute output" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerPanel)
};
