#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

#include "editor/DesignTransform.h"

// The seven big knobs of the amp and the fourteen small ones of the effect panels, with the
// small ones' labels and every knob's attachment. They stay the editor's own children, so
// that Tab, z-order and painting go as before; the editor adds each group where it belongs
// in its order of children. Attachments are declared after their knobs so they die first.
class KnobSet
{
public:
    static constexpr int numPedalKnobs = 7;
    static constexpr int numEffectKnobs = 14;

    explicit KnobSet (juce::AudioProcessorValueTreeState&);

    void addPedalKnobsTo (juce::Component& editor);
    void addEffectKnobsTo (juce::Component& editor);

    void layOutPedalKnobs (const DesignTransform&);
    // Places a small knob and its label under the toggle of the panel whose top is panelY.
    void placeMiniKnob (const DesignTransform&, int index, float centreX, float panelY);
    void setEffectLabelFont (const juce::Font&);

    // Small wedges above the effect knobs, like those the picture shows above the big ones.
    void paintEffectKnobWedges (juce::Graphics&, float scale) const;

private:
    friend struct VarnokAudioProcessorEditorTestAccess;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void setUpRotaryKnob (juce::Component& editor, juce::Slider&, std::unique_ptr<SliderAttachment>&,
                          const char* parameterId, const char* suffix, float doubleClickValue, bool mini);

    juce::AudioProcessorValueTreeState& state;

    std::array<juce::Slider, numPedalKnobs> pedalKnobs;
    std::array<std::unique_ptr<SliderAttachment>, numPedalKnobs> pedalKnobAttachments;

    std::array<juce::Slider, numEffectKnobs> effectKnobs;
    std::array<juce::Label, numEffectKnobs> effectKnobLabels;
    std::array<std::unique_ptr<SliderAttachment>, numEffectKnobs> effectKnobAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSet)
};
