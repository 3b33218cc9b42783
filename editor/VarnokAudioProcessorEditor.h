#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

#include "editor/CabinetPanel.h"
#include "editor/DesignTransform.h"
#include "editor/FootswitchButton.h"
#include "editor/KnobSet.h"
#include "editor/LevelMeter.h"
#include "editor/TopBar.h"
#include "editor/TunerPanel.h"
#include "editor/VarnokLookAndFeel.h"
#include "processor/VarnokAudioProcessor.h"

// The plug-in window. Member order matters: the look-and-feel outlives every component, and
// each attachment is declared after its control so it is destroyed first.
class VarnokAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Timer
{
public:
    explicit VarnokAudioProcessorEditor (VarnokAudioProcessor&);
    ~VarnokAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    static constexpr int defaultWidth = 1070;
    static constexpr int defaultHeight = 859;
    static constexpr int minimumWidth = 800;
    static constexpr int minimumHeight = 642;
    static constexpr int maximumWidth = 2048;
    static constexpr int maximumHeight = 1646;

    // The LIMIT light: a limiter gain below the threshold lights it for a number of ticks.
    static constexpr float limitThreshold = 0.891f;
    static constexpr int limitHoldTickCount = 15;
    static constexpr int timerIntervalMs = 33;

private:
    friend struct VarnokAudioProcessorEditorTestAccess;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    struct PanelRect { float x, y, w, h; };

    // Design-space rectangles of the eight effect panels, in painting order:
    // CAB, CLEAN, COMP / SUSTAIN, DOUBLER, CHORUS, REVERB, DELAY, OUTPUT.
    static constexpr std::array<PanelRect, 8> effectPanels { {
        { 1054.0f,  140.0f, 480.0f, 290.0f },
        { 1554.0f,  140.0f, 464.0f, 290.0f },
        { 1054.0f,  450.0f, 640.0f, 290.0f },
        { 1714.0f,  450.0f, 304.0f, 290.0f },
        { 1054.0f,  760.0f, 480.0f, 290.0f },
        { 1554.0f,  760.0f, 464.0f, 290.0f },
        { 1054.0f, 1070.0f, 480.0f, 290.0f },
        { 1554.0f, 1070.0f, 464.0f, 290.0f },
    } };

    void placePanelToggle (const DesignTransform&, juce::ToggleButton&, const PanelRect&, float width);
    bool isLimitLit() const noexcept { return limitHoldTicks > 0; }

    // Tuner
    void onTunerClicked();
    void setTunerVisible (bool show);

    //==============================================================================
    VarnokAudioProcessor& audioProcessor;
    VarnokLookAndFeel editorLookAndFeel;
    juce::Image backgroundImage;

    // The amp's and the effect panels' knobs, added as the editor's own children.
    KnobSet knobs;

    FootswitchButton footswitch;
    std::unique_ptr<ButtonAttachment> footswitchAttachment;

    // The input box, preset browser, action buttons and status line.
    TopBar topBar;

    // Cabinet switch and choice, impulse-response chooser and label.
    CabinetPanel cabinetPanel;

    juce::ToggleButton chorusToggle, doublerToggle, reverbToggle, delayToggle, compToggle, cleanToggle;
    std::array<std::unique_ptr<ButtonAttachment>, 6> toggleAttachments;

    juce::Label cleanCabLabel;
    juce::ComboBox cleanCabBox;
    std::unique_ptr<ComboBoxAttachment> cleanCabAttachment;

    juce::Label outputLabel;

    TunerPanel tunerPanel;
    juce::Label titleLabel;
    juce::Label inLabel, outLabel;
    LevelMeter inputMeter, outputMeter;
    int limitHoldTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnokAudioProcessorEditor)
};
