#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

#include "editor/DesignTransform.h"

class VarnokAudioProcessor;

// The controls of the CAB panel: the cabinet switch and choice, the "Load IR..." button with
// its file chooser, and the line that tells which cabinet is in use. The editor paints the
// panel's plate under it.
class CabinetPanel : public juce::Component
{
public:
    explicit CabinetPanel (VarnokAudioProcessor&);

    // Places the panel on the given rectangle of the design and its controls within it.
    void layOut (const DesignTransform&, juce::Rectangle<float> designArea);

    // Follows the cabinet in use. The editor calls it first once onStatus is set, so that a
    // refusal from before the window opened is shown, then on every tick of its timer.
    void updateIrLabel();

    // Gets the reason an impulse response was refused, once per refusal.
    std::function<void (const juce::String&)> onStatus;

private:
    friend struct VarnokAudioProcessorEditorTestAccess;

    void onLoadIrClicked();
    void useChosenIrFile (const juce::File&);

    VarnokAudioProcessor& audioProcessor;

    juce::ToggleButton cabToggle;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> cabAttachment;
    juce::ComboBox cabBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> cabModelAttachment;
    juce::TextButton loadIrButton;
    juce::Label irInfoLabel;

    std::unique_ptr<juce::FileChooser> irChooser;
    int shownIrRefusal = 0;   // the processor's newest refusal of an impulse response, once shown

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabinetPanel)
};
