/*
 * Builds the plug-in window and keeps it in step with the processor. The constructor adds every
 * child, binds the footswitch, effect toggles and clean-cab box to parameters through attachments,
 * and fixes the aspect ratio. Layout and painting work in one design coordinate space that
 * DesignTransform scales to the current size. A 33 ms timer drains the processor's atomic peak and
 * limiter-gain values into the meters and the held LIMIT light. Opening the tuner raises the
 * processor's tunerActive flag before the panel shows, and the destructor clears it again.
 */
#include "editor/VarnokAudioProcessorEditor.h"

#include "editor/EditorPictures.h"
#include "editor/FlatFocusTraverser.h"
#include "editor/PanelPainter.h"
#include "editor/Palette.h"

namespace
{
const char* const footerText = "Quellar V1.0  \xc2\xb7  Quellar Audio, made for guitarists";
} // namespace

//==============================================================================
// Construction

VarnokAudioProcessorEditor::VarnokAudioProcessorEditor (VarnokAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      knobs (p.valueTreeState),
      topBar (p),
      cabinetPanel (p),
      tunerPanel (p)
{
    // The one parameter state that every attachment below binds to.
    auto& state = audioProcessor.valueTreeState;

    // Set before any child is drawn. The destructor resets it to nullptr so that no component is
    // left holding the member look-and-feel.
    setLookAndFeel (&editorLookAndFeel);

    backgroundImage = EditorPictures::background();

    knobs.addPedalKnobsTo (*this);

    addAndMakeVisible (footswitch);
    // The attachment is made after the button exists. From then on the button's state follows the
    // "bypass" parameter and writes back to it.
    footswitchAttachment = std::make_unique<ButtonAttachment> (state, "bypass", footswitch);

    topBar.onTunerClicked = [this] { onTunerClicked(); };
    addAndMakeVisible (topBar);

    // Set before the first look at the cabinet, which may find a file refused before the window opened.
    cabinetPanel.onStatus = [this] (const juce::String& text) { topBar.setStatus (text); };
    cabinetPanel.updateIrLabel();
    addAndMakeVisible (cabinetPanel);

    struct ToggleSpec { juce::ToggleButton* toggle; const char* text; const char* parameterId; };

    // Entry i fills toggleAttachments[i], so this list and that member array must keep the same
    // length of six.
    const std::array<ToggleSpec, 6> toggles { {
        { &chorusToggle, "Chorus", "chorusOn" }, { &doublerToggle, "Doubler", "doublerOn" },
        { &reverbToggle, "Reverb", "reverbOn" }, { &delayToggle, "Delay", "delayOn" },
        { &compToggle, "Comp / Sustain", "compOn" }, { &cleanToggle, "Clean", "cleanOn" } } };

    for (size_t i = 0; i < toggles.size(); ++i)
    {
        const auto& [toggle, text, parameterId] = toggles[i];
        toggle->setButtonText (text);
        addAndMakeVisible (toggle);
        toggleAttachments[i] = std::make_unique<ButtonAttachment> (state, parameterId, *toggle);
    }

    // Item IDs start at 1 because a ComboBoxAttachment maps choice index 0 to item ID 1. A
    // different start would shift every choice.
    cleanCabBox.addItemList (VarnokAudioProcessor::getCabNames(), 1);
    addAndMakeVisible (cleanCabBox);
    cleanCabAttachment = std::make_unique<ComboBoxAttachment> (state, "cleanCabModel", cleanCabBox);

    cleanCabLabel.setText ("CLEAN CAB", juce::dontSendNotification);
    cleanCabLabel.setJustificationType (juce::Justification::centredLeft);
    cleanCabLabel.setColour (juce::Label::textColourId, Palette::cream.withAlpha (static_cast<juce::uint8> (0xcc)));

    outputLabel.setText ("OUTPUT", juce::dontSendNotification);
    outputLabel.setColour (juce::Label::textColourId, Palette::cream);
    addAndMakeVisible (outputLabel);
    addAndMakeVisible (cleanCabLabel);

    knobs.addEffectKnobsTo (*this);

    tunerPanel.onClose = [this] { setTunerVisible (false); };
    // Added hidden, and only setTunerVisible shows it. It is added after the effect knobs, so when
    // shown it lies above them.
    addChildComponent (tunerPanel);

    titleLabel.setText ("Quellar V1.0", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredRight);
    titleLabel.setColour (juce::Label::textColourId, Palette::cream);
    addAndMakeVisible (titleLabel);

    inLabel.setText ("IN", juce::dontSendNotification);
    outLabel.setText ("OUT", juce::dontSendNotification);

    for (auto* label : { &inLabel, &outLabel })
    {
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (label);
    }

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // Resizing keeps the design's width-to-height ratio, so the scale found in resized() is the
    // same for both axes.
    getConstrainer()->setFixedAspectRatio (static_cast<double> (DesignTransform::designWidth / DesignTransform::designHeight));
    setSize (defaultWidth, defaultHeight);

    // Started last, so the first tick finds every meter and the panel already built.
    startTimer (timerIntervalMs);
}

VarnokAudioProcessorEditor::~VarnokAudioProcessorEditor()
{
    // Stop feeding the tuner even if its panel was open when the window closed.
    audioProcessor.tunerActive.store (false);
    // Stops the ticks before members die, so no callback reaches a half-destroyed meter or panel.
    stopTimer();

    // An open menu (ours, or a box's list) is drawn with our look-and-feel, which dies with us.
    juce::PopupMenu::dismissAllActiveMenus();

    setLookAndFeel (nullptr);
}

//==============================================================================
// Layout

void VarnokAudioProcessorEditor::placePanelToggle (const DesignTransform& t, juce::ToggleButton& toggle,
                                                   const PanelRect& panel, float width)
{
    // The toggle goes 40 design units right of and 20 below the panel's corner, 46 high. For CLEAN
    // at (1554, 140) that places it at (1594, 160), 220 wide.
    toggle.setBounds (t.designToScreen (panel.x + 40.0f, panel.y + 20.0f, width, 46.0f));
}

void VarnokAudioProcessorEditor::resized()
{
    // Every bound below is given in design units and converted for the current window size.
    const auto t = DesignTransform::forSize (getWidth(), getHeight());

    knobs.layOutPedalKnobs (t);

    footswitch.setBounds (t.designToScreen (418.0f, 1263.0f, 184.0f, 184.0f));

    // The bar spans the whole editor. Children added after it, such as the cabinet panel and the
    // toggles, lie above it.
    topBar.setBounds (getLocalBounds());

    const auto& cab = effectPanels[0];
    cabinetPanel.layOut (t, { cab.x, cab.y, cab.w, cab.h });

    titleLabel.setBounds (t.designToScreen (1740.0f, 20.0f, 280.0f, 72.0f));
    titleLabel.setFont (juce::Font (juce::jmax (26.0f * t.scale, 10.0f), juce::Font::bold));

    // This exactly covers all eight effect panels: x from 1054 to 2018 and y from 140 to 1070 +
    // 290 = 1360.
    tunerPanel.setBounds (t.designToScreen (1054.0f, 140.0f, 964.0f, 1220.0f));

    const auto& clean = effectPanels[1];
    placePanelToggle (t, cleanToggle, clean, 220.0f);
    knobs.placeMiniKnob (t, 13, 1659.0f, clean.y);
    cleanCabLabel.setBounds (t.designToScreen (1754.0f, 244.0f, 240.0f, 36.0f));
    cleanCabBox.setBounds (t.designToScreen (1754.0f, 284.0f, 240.0f, 50.0f));

    const auto& comp = effectPanels[2];
    placePanelToggle (t, compToggle, comp, 320.0f);

    // Four COMP / SUSTAIN knobs, indices 9 to 12, placed 150 units apart at x 1149, 1299, 1449 and
    // 1599.
    for (int j = 9; j <= 12; ++j)
        knobs.placeMiniKnob (t, j, 1149.0f + 150.0f * static_cast<float> (j - 9), comp.y);

    const auto& doubler = effectPanels[3];
    placePanelToggle (t, doublerToggle, doubler, 220.0f);
    knobs.placeMiniKnob (t, 8, 1866.0f, doubler.y);

    const auto& chorus = effectPanels[4];
    placePanelToggle (t, chorusToggle, chorus, 220.0f);

    // CHORUS knobs 0 to 2, placed 145 apart at x 1149, 1294 and 1439.
    for (int j = 0; j <= 2; ++j)
        knobs.placeMiniKnob (t, j, 1149.0f + 145.0f * static_cast<float> (j), chorus.y);

    const auto& reverb = effectPanels[5];
    placePanelToggle (t, reverbToggle, reverb, 220.0f);

    // REVERB knobs 3 and 4, at x 1684 and 1884.
    for (int j = 3; j <= 4; ++j)
        knobs.placeMiniKnob (t, j, 1684.0f + 200.0f * static_cast<float> (j - 3), reverb.y);

    const auto& delay = effectPanels[6];
    placePanelToggle (t, delayToggle, delay, 220.0f);

    for (int j = 5; j <= 7; ++j)
        knobs.placeMiniKnob (t, j, 1149.0f + 145.0f * static_cast<float> (j - 5), delay.y);

    outputLabel.setBounds (t.designToScreen (1594.0f, 1090.0f, 300.0f, 46.0f));
    inLabel.setBounds (t.designToScreen (1594.0f, 1175.0f, 80.0f, 36.0f));
    inputMeter.setBounds (t.designToScreen (1684.0f, 1180.0f, 290.0f, 26.0f));
    outLabel.setBounds (t.designToScreen (1594.0f, 1245.0f, 80.0f, 36.0f));
    outputMeter.setBounds (t.designToScreen (1684.0f, 1250.0f, 290.0f, 26.0f));

    // Labels only repaint when their font really changes.
    const auto r = juce::jmax (28.0f * t.scale, 11.0f);
    // The font follows the window but never drops below 11 px. At scale 0.5 it is 14 px.
    inLabel.setFont (juce::Font (r, juce::Font::bold));
    outLabel.setFont (juce::Font (r, juce::Font::bold));
    outputLabel.setFont (juce::Font (r * 1.05f, juce::Font::bold));

    knobs.setEffectLabelFont (juce::Font (r, juce::Font::bold));

    cleanCabLabel.setFont (juce::Font (r * 0.85f, juce::Font::bold));
}

//==============================================================================
// Timer, meters and LIMIT light

void VarnokAudioProcessorEditor::timerCallback()
{
    // exchange reads each peak and resets it to zero, so every tick shows the loudest sample since
    // the last tick.
    inputMeter.setLevel (audioProcessor.inputPeak.exchange (0.0f));
    outputMeter.setLevel (audioProcessor.outputPeak.exchange (0.0f));
    cabinetPanel.updateIrLabel();

    // The limiter's lowest gain since the last tick. Resetting to 1.0 means "no reduction" until
    // the audio thread writes a smaller value.
    const auto minGain = audioProcessor.limiterMinGain.exchange (1.0f);
    const auto wasLit = isLimitLit();

    // A dip below the threshold re-arms the hold at 15 ticks, which is about 495 ms at 33 ms per
    // tick. Otherwise the hold counts down and stops at 0.
    if (minGain < limitThreshold)
        limitHoldTicks = limitHoldTickCount;
    else
        limitHoldTicks = juce::jmax (limitHoldTicks - 1, 0);

    // The editor repaints only when the light turns on or off, not on every tick.
    if (isLimitLit() != wasLit)
        repaint();
}

//==============================================================================
// Painting

void VarnokAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto t = DesignTransform::forSize (getWidth(), getHeight());
    const auto s = t.scale;

    // The black fill shows wherever the background picture is missing or does not reach.
    g.fillAll (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, t.designToScreenFloat (0.0f, 0.0f, DesignTransform::designWidth, DesignTransform::designHeight),
                     juce::RectanglePlacement::stretchToFit);

    // The plate behind the title strip at the top. The effect panels' plates follow in the order
    // of the table.
    PanelPainter::drawPanelPlate (g, t.designToScreenFloat (14.0f, 12.0f, 2020.0f, 88.0f), s);

    for (const auto& panel : effectPanels)
        PanelPainter::drawPanelPlate (g, t.designToScreenFloat (panel.x, panel.y, panel.w, panel.h), s);

    knobs.paintEffectKnobWedges (g, s);

    // Centre of the LIMIT light in design units. When lit, its glow has a diameter of 3.8 times
    // the radius, against 2 for the lamp itself.
    const auto light = t.designToScreenFloat (1684.0f, 1306.0f);
    const auto lightRadius = 9.0f * s;
    const auto limitLit = isLimitLit();

    if (limitLit)
    {
        g.setColour (juce::Colour (0x59d4362b));
        g.fillEllipse (juce::Rectangle<float> (3.8f * lightRadius, 3.8f * lightRadius).withCentre (light));
    }

    g.setColour (limitLit ? Palette::ledLit : Palette::ledUnlit);
    g.fillEllipse (juce::Rectangle<float> (2.0f * lightRadius, 2.0f * lightRadius).withCentre (light));

    g.setColour (Palette::cream.withAlpha (static_cast<juce::uint8> (limitLit ? 0xff : 0x80)));
    g.setFont (juce::Font (juce::jmax (22.0f * s, 9.0f), juce::Font::bold));
    // The word starts 20 scaled units right of the lamp's centre and is vertically centred on it.
    g.drawText ("LIMIT", juce::Rectangle<float> (light.x + 20.0f * s, light.y - 16.0f * s, 120.0f * s, 32.0f * s),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0x8ce9e4de));
    g.setFont (juce::Font (juce::jmax (24.0f * s, 10.0f)));
    // The footer is centred in the right half of the design, x 1024 to 2048.
    g.drawText (juce::String (juce::CharPointer_UTF8 (footerText)), t.designToScreenFloat (1024.0f, 1592.0f, 1024.0f, 40.0f),
                juce::Justification::centred, true);
}

//==============================================================================
// Tuner

void VarnokAudioProcessorEditor::onTunerClicked()
{
    setTunerVisible (! tunerPanel.isVisible());
}

void VarnokAudioProcessorEditor::setTunerVisible (bool show)
{
    // The feed starts before the panel's timer first reads the ring.
    audioProcessor.tunerActive.exchange (show);
    tunerPanel.setVisible (show);
    // The bar's TUNER button shows whether the panel is open.
    topBar.showTunerOpen (show);

    if (show)
        tunerPanel.toFront (false);
}

//==============================================================================
// Keyboard focus

std::unique_ptr<juce::ComponentTraverser> VarnokAudioProcessorEditor::createKeyboardFocusTraverser()
{
    // Tab goes through the bar's and the panel's controls as if they were the editor's own.
    return std::make_unique<FlatFocusTraverser> (std::vector<const juce::Component*> { &topBar, &cabinetPanel });
}
