#include "editor/VarnokAudioProcessorEditor.h"

#include "editor/EditorPictures.h"
#include "editor/FlatFocusTraverser.h"
#include "editor/Palette.h"

namespace
{
struct KnobSpec
{
    const char* parameterId;
    float x, y; // anchor in design space; the knob is centred on (x, y + 110)
    float doubleClickValue;
    const char* suffix;
};

constexpr KnobSpec pedalKnobSpecs[] {
    { "volume",   200.0f, 310.0f,   0.0f, " dB" },
    { "gain",     410.0f, 310.0f,   6.0f, "" },
    { "bass",     616.0f, 310.0f,   5.0f, "" },
    { "mid",      824.0f, 312.0f,   5.0f, "" },
    { "treble",   288.0f, 558.0f,   5.0f, "" },
    { "presence", 512.0f, 558.0f,   5.0f, "" },
    { "gate",     734.0f, 560.0f, -70.0f, " dB" },
};

struct MiniKnobSpec
{
    const char* parameterId;
    const char* label;
    const char* suffix;
    float doubleClickValue;
};

constexpr MiniKnobSpec effectKnobSpecs[] {
    { "chorusRate",    "RATE",     " Hz",   0.8f },
    { "chorusDepth",   "DEPTH",    "",      5.0f },
    { "chorusMix",     "LEVEL",    " %",   60.0f },
    { "reverbMix",     "MIX",      " %",   25.0f },
    { "reverbDecay",   "DECAY",    "",      4.0f },
    { "delayMix",      "MIX",      " %",   25.0f },
    { "delayTime",     "TIME",     " ms", 400.0f },
    { "delayFeedback", "FEEDBACK", " %",   35.0f },
    { "doublerWidth",  "WIDTH",    " %",   85.0f },
    { "compSustain",   "SUSTAIN",  "",      5.0f },
    { "compAttack",    "ATTACK",   " ms",   8.0f },
    { "compLevel",     "LEVEL",    " dB",   0.0f },
    { "compBlend",     "BLEND",    " %",   75.0f },
    { "cleanLevel",    "VOLUME",   " dB",   0.0f },
};

constexpr float pi = juce::MathConstants<float>::pi;

const char* const footerText = "Quellar V1.0  \xc2\xb7  Quellar Audio, made for guitarists";
} // namespace

//==============================================================================
// Construction

VarnokAudioProcessorEditor::VarnokAudioProcessorEditor (VarnokAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      topBar (p),
      cabinetPanel (p),
      tunerPanel (p)
{
    static_assert (std::size (pedalKnobSpecs) == numPedalKnobs && std::size (effectKnobSpecs) == numEffectKnobs);

    auto& state = audioProcessor.valueTreeState;

    setLookAndFeel (&editorLookAndFeel);

    backgroundImage = EditorPictures::background();

    for (int i = 0; i < numPedalKnobs; ++i)
    {
        const auto& row = pedalKnobSpecs[i];
        setUpRotaryKnob (pedalKnobs[(size_t) i], pedalKnobAttachments[(size_t) i], row.parameterId, row.suffix,
                         row.doubleClickValue, false);
    }

    addAndMakeVisible (footswitch);
    footswitchAttachment = std::make_unique<ButtonAttachment> (state, "bypass", footswitch);

    topBar.onTunerClicked = [this] { onTunerClicked(); };
    addAndMakeVisible (topBar);

    // Set before the first look at the cabinet, which may find a file refused before the window opened.
    cabinetPanel.onStatus = [this] (const juce::String& text) { topBar.setStatus (text); };
    cabinetPanel.updateIrLabel();
    addAndMakeVisible (cabinetPanel);

    struct ToggleSpec { juce::ToggleButton* toggle; const char* text; const char* parameterId; };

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

    for (int i = 0; i < numEffectKnobs; ++i)
    {
        const auto& row = effectKnobSpecs[i];
        setUpRotaryKnob (effectKnobs[(size_t) i], effectKnobAttachments[(size_t) i], row.parameterId, row.suffix,
                         row.doubleClickValue, true);

        auto& label = effectKnobLabels[(size_t) i];
        label.setText (row.label, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, Palette::cream);
        addAndMakeVisible (label);
    }

    tunerPanel.onClose = [this] { setTunerVisible (false); };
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
    getConstrainer()->setFixedAspectRatio (static_cast<double> (DesignTransform::designWidth / DesignTransform::designHeight));
    setSize (defaultWidth, defaultHeight);

    startTimer (timerIntervalMs);
}

VarnokAudioProcessorEditor::~VarnokAudioProcessorEditor()
{
    // Stop feeding the tuner even if its panel was open when the window closed.
    audioProcessor.tunerActive.store (false);
    stopTimer();

    // An open menu (ours, or a box's list) is drawn with our look-and-feel, which dies with us.
    juce::PopupMenu::dismissAllActiveMenus();

    setLookAndFeel (nullptr);
}

void VarnokAudioProcessorEditor::setUpRotaryKnob (juce::Slider& knob, std::unique_ptr<SliderAttachment>& attachment,
                                                  const char* parameterId, const char* suffix,
                                                  float doubleClickValue, bool mini)
{
    if (mini)
        knob.getProperties().set ("mini", true);

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setPopupDisplayEnabled (true, true, this, 2000);
    knob.setTextValueSuffix (suffix);
    knob.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    addAndMakeVisible (knob);

    attachment = std::make_unique<SliderAttachment> (audioProcessor.valueTreeState, parameterId, knob);

    // After the attachment, which installs the parameter's default as the return value.
    knob.setDoubleClickReturnValue (true, static_cast<double> (doubleClickValue));
}

//==============================================================================
// Layout

void VarnokAudioProcessorEditor::placePanelToggle (const DesignTransform& t, juce::ToggleButton& toggle,
                                                   const PanelRect& panel, float width)
{
    toggle.setBounds (t.designToScreen (panel.x + 40.0f, panel.y + 20.0f, width, 46.0f));
}

void VarnokAudioProcessorEditor::placeMiniKnob (const DesignTransform& t, int index, float centreX, const PanelRect& panel)
{
    effectKnobs[(size_t) index].setBounds (t.designToScreen (centreX - 65.0f, panel.y + 98.0f, 130.0f, 130.0f));
    effectKnobLabels[(size_t) index].setBounds (t.designToScreen (centreX - 90.0f, panel.y + 232.0f, 180.0f, 40.0f));
}

void VarnokAudioProcessorEditor::resized()
{
    const auto t = DesignTransform::forSize (getWidth(), getHeight());

    for (int i = 0; i < numPedalKnobs; ++i)
    {
        const auto& row = pedalKnobSpecs[i];
        pedalKnobs[(size_t) i].setBounds (t.designToScreen (row.x - 82.0f, row.y + 110.0f - 82.0f, 164.0f, 164.0f));
    }

    footswitch.setBounds (t.designToScreen (418.0f, 1263.0f, 184.0f, 184.0f));

    topBar.setBounds (getLocalBounds());

    const auto& cab = effectPanels[0];
    cabinetPanel.layOut (t, { cab.x, cab.y, cab.w, cab.h });

    titleLabel.setBounds (t.designToScreen (1740.0f, 20.0f, 280.0f, 72.0f));
    titleLabel.setFont (juce::Font (juce::jmax (26.0f * t.scale, 10.0f), juce::Font::bold));

    tunerPanel.setBounds (t.designToScreen (1054.0f, 140.0f, 964.0f, 1220.0f));

    const auto& clean = effectPanels[1];
    placePanelToggle (t, cleanToggle, clean, 220.0f);
    placeMiniKnob (t, 13, 1659.0f, clean);
    cleanCabLabel.setBounds (t.designToScreen (1754.0f, 244.0f, 240.0f, 36.0f));
    cleanCabBox.setBounds (t.designToScreen (1754.0f, 284.0f, 240.0f, 50.0f));

    const auto& comp = effectPanels[2];
    placePanelToggle (t, compToggle, comp, 320.0f);

    for (int j = 9; j <= 12; ++j)
        placeMiniKnob (t, j, 1149.0f + 150.0f * static_cast<float> (j - 9), comp);

    const auto& doubler = effectPanels[3];
    placePanelToggle (t, doublerToggle, doubler, 220.0f);
    placeMiniKnob (t, 8, 1866.0f, doubler);

    const auto& chorus = effectPanels[4];
    placePanelToggle (t, chorusToggle, chorus, 220.0f);

    for (int j = 0; j <= 2; ++j)
        placeMiniKnob (t, j, 1149.0f + 145.0f * static_cast<float> (j), chorus);

    const auto& reverb = effectPanels[5];
    placePanelToggle (t, reverbToggle, reverb, 220.0f);

    for (int j = 3; j <= 4; ++j)
        placeMiniKnob (t, j, 1684.0f + 200.0f * static_cast<float> (j - 3), reverb);

    const auto& delay = effectPanels[6];
    placePanelToggle (t, delayToggle, delay, 220.0f);

    for (int j = 5; j <= 7; ++j)
        placeMiniKnob (t, j, 1149.0f + 145.0f * static_cast<float> (j - 5), delay);

    outputLabel.setBounds (t.designToScreen (1594.0f, 1090.0f, 300.0f, 46.0f));
    inLabel.setBounds (t.designToScreen (1594.0f, 1175.0f, 80.0f, 36.0f));
    inputMeter.setBounds (t.designToScreen (1684.0f, 1180.0f, 290.0f, 26.0f));
    outLabel.setBounds (t.designToScreen (1594.0f, 1245.0f, 80.0f, 36.0f));
    outputMeter.setBounds (t.designToScreen (1684.0f, 1250.0f, 290.0f, 26.0f));

    // Labels only repaint when their font really changes.
    const auto r = juce::jmax (28.0f * t.scale, 11.0f);
    inLabel.setFont (juce::Font (r, juce::Font::bold));
    outLabel.setFont (juce::Font (r, juce::Font::bold));
    outputLabel.setFont (juce::Font (r * 1.05f, juce::Font::bold));

    for (auto& label : effectKnobLabels)
        label.setFont (juce::Font (r, juce::Font::bold));

    cleanCabLabel.setFont (juce::Font (r * 0.85f, juce::Font::bold));
}

//==============================================================================
// Timer, meters and LIMIT light

void VarnokAudioProcessorEditor::timerCallback()
{
    inputMeter.setLevel (audioProcessor.inputPeak.exchange (0.0f));
    outputMeter.setLevel (audioProcessor.outputPeak.exchange (0.0f));
    cabinetPanel.updateIrLabel();

    const auto minGain = audioProcessor.limiterMinGain.exchange (1.0f);
    const auto wasLit = isLimitLit();

    if (minGain < limitThreshold)
        limitHoldTicks = limitHoldTickCount;
    else
        limitHoldTicks = juce::jmax (limitHoldTicks - 1, 0);

    if (isLimitLit() != wasLit)
        repaint();
}

//==============================================================================
// Painting

void VarnokAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto t = DesignTransform::forSize (getWidth(), getHeight());
    const auto s = t.scale;

    g.fillAll (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, t.designToScreenFloat (0.0f, 0.0f, DesignTransform::designWidth, DesignTransform::designHeight),
                     juce::RectanglePlacement::stretchToFit);

    drawPanelPlate (g, t.designToScreenFloat (14.0f, 12.0f, 2020.0f, 88.0f), s);

    for (const auto& panel : effectPanels)
        drawPanelPlate (g, t.designToScreenFloat (panel.x, panel.y, panel.w, panel.h), s);

    // Small wedges above the effect knobs, like those the picture shows above the big ones.
    g.setColour (Palette::textGrey);

    for (const auto& knob : effectKnobs)
    {
        const auto cx = static_cast<float> (knob.getX()) + static_cast<float> (knob.getWidth()) / 2.0f;
        const auto y0 = static_cast<float> (knob.getY()) - 4.0f * s;
        juce::Path wedge;
        wedge.addTriangle (cx - 9.0f * s, y0, cx + 9.0f * s, y0, cx, y0 - 13.5f * s);
        g.fillPath (wedge);
    }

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
    g.drawText ("LIMIT", juce::Rectangle<float> (light.x + 20.0f * s, light.y - 16.0f * s, 120.0f * s, 32.0f * s),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0x8ce9e4de));
    g.setFont (juce::Font (juce::jmax (24.0f * s, 10.0f)));
    g.drawText (juce::String (juce::CharPointer_UTF8 (footerText)), t.designToScreenFloat (1024.0f, 1592.0f, 1024.0f, 40.0f),
                juce::Justification::centred, true);
}

void VarnokAudioProcessorEditor::drawPanelPlate (juce::Graphics& g, juce::Rectangle<float> r, float s)
{
    const auto corner = 14.0f * s;

    g.setColour (juce::Colour (0x9e000000));
    g.fillRoundedRectangle (r, corner);

    // Bevel: lit from the top left.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xbfb8b0aa), r.getX(), r.getY(),
                                             juce::Colour (0xe62a2422), r.getRight(), r.getBottom(), false));
    g.drawRoundedRectangle (r, corner, juce::jmax (3.0f * s, 1.5f));

    g.setColour (juce::Colour (0xb2000000));
    g.drawRoundedRectangle ({ r.getX() + 3.0f * s, r.getY() + 3.0f * s,
                              juce::jmax (r.getWidth() - 6.0f * s, 0.0f), juce::jmax (r.getHeight() - 6.0f * s, 0.0f) },
                            corner * 0.8f, juce::jmax (1.5f * s, 1.0f));

    const auto m = 9.0f * s;
    const juce::Point<float> screws[] { { r.getX() + 18.0f * s, r.getY() + 18.0f * s },
                                        { r.getRight() - 18.0f * s, r.getY() + 18.0f * s },
                                        { r.getX() + 18.0f * s, r.getBottom() - 18.0f * s },
                                        { r.getRight() - 18.0f * s, r.getBottom() - 18.0f * s } };

    for (const auto& c : screws)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa29a94), c.x - m, c.y - m,
                                                 juce::Colour (0xff2a2422), c.x + m, c.y + m, false));
        g.fillEllipse (c.x - m, c.y - m, 2.0f * m, 2.0f * m);

        g.setColour (juce::Colour (0xcc000000));
        const auto slotThickness = juce::jmax (2.0f * s, 1.0f);
        g.drawLine (c.x - 0.6f * m, c.y, c.x + 0.6f * m, c.y, slotThickness);
        g.drawLine (c.x, c.y - 0.6f * m, c.x, c.y + 0.6f * m, slotThickness);
    }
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
