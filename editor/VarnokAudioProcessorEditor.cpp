#include "editor/VarnokAudioProcessorEditor.h"

#include "editor/DesktopOpener.h"
#include "editor/EditorPictures.h"
#include "editor/HelpTexts.h"
#include "editor/MainMenu.h"
#include "editor/Palette.h"
#include "resources/EmbeddedResources.h"

#if JucePlugin_Build_Standalone
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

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

    inputBox.addItemList ({ "Input 1", "Input 2" }, 1);
    addAndMakeVisible (inputBox);
    inputAttachment = std::make_unique<ComboBoxAttachment> (state, "input", inputBox);

    cabToggle.setButtonText ("Cab");
    addAndMakeVisible (cabToggle);
    cabAttachment = std::make_unique<ButtonAttachment> (state, "cab", cabToggle);

    cabBox.addItemList (VarnokAudioProcessor::getCabNames(), 1);
    addAndMakeVisible (cabBox);
    cabModelAttachment = std::make_unique<ComboBoxAttachment> (state, "cabModel", cabBox);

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

    saveStartupButton.setButtonText ("Save as startup");
    saveStartupButton.onClick = [this] { onSaveAsStartupClicked(); };
    addAndMakeVisible (saveStartupButton);

    resetButton.setButtonText ("Reset");
    resetButton.onClick = [this] { onResetClicked(); };
    addAndMakeVisible (resetButton);

    tunerButton.setButtonText ("TUNER");
    tunerButton.setToggleable (false);
    tunerButton.onClick = [this] { onTunerClicked(); };
    addAndMakeVisible (tunerButton);

    tunerPanel.onClose = [this] { setTunerVisible (false); };
    addChildComponent (tunerPanel);

    menuButton.setButtonText ("MENU");
    menuButton.onClick = [this] { showMainMenu(); };
    addAndMakeVisible (menuButton);

    titleLabel.setText ("Quellar V1.0", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredRight);
    titleLabel.setColour (juce::Label::textColourId, Palette::cream);
    addAndMakeVisible (titleLabel);

    presetBox.setTextWhenNothingSelected ("Presets");
    presetBox.onChange = [this] { onPresetBoxChanged(); };
    addAndMakeVisible (presetBox);

    prevPresetButton.setButtonText ("<");
    nextPresetButton.setButtonText (">");
    prevPresetButton.onClick = [this] { onPreviousPresetClicked(); };
    nextPresetButton.onClick = [this] { onNextPresetClicked(); };
    savePresetButton.setButtonText ("Save preset");
    savePresetButton.onClick = [this] { showSavePresetDialog(); };
    deletePresetButton.setButtonText ("Delete");
    deletePresetButton.onClick = [this] { onDeletePresetClicked(); };

    for (auto* button : { &prevPresetButton, &nextPresetButton, &savePresetButton, &deletePresetButton })
        addAndMakeVisible (button);

    refreshPresetBox();

    statusLabel.setColour (juce::Label::textColourId, Palette::textGrey.withAlpha (static_cast<juce::uint8> (0xa6)));
    statusLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (statusLabel);

    loadIrButton.setButtonText ("Load IR...");
    loadIrButton.onClick = [this] { onLoadIrClicked(); };
    addAndMakeVisible (loadIrButton);
    addAndMakeVisible (irInfoLabel);
    updateIrLabel();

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

    for (auto& window : textWindows)
        delete window.getComponent();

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

    const std::pair<juce::Component*, std::pair<float, float>> topBar[] {
        { &inputBox,           { 36.0f, 170.0f } },
        { &prevPresetButton,   { 222.0f, 50.0f } },
        { &presetBox,          { 278.0f, 380.0f } },
        { &nextPresetButton,   { 664.0f, 50.0f } },
        { &savePresetButton,   { 732.0f, 200.0f } },
        { &deletePresetButton, { 940.0f, 120.0f } },
        { &saveStartupButton,  { 1078.0f, 260.0f } },
        { &resetButton,        { 1346.0f, 120.0f } },
        { &tunerButton,        { 1482.0f, 120.0f } },
        { &menuButton,         { 1610.0f, 120.0f } },
    };

    for (const auto& [component, xAndWidth] : topBar)
        component->setBounds (t.designToScreen (xAndWidth.first, 33.0f, xAndWidth.second, 46.0f));

    titleLabel.setBounds (t.designToScreen (1740.0f, 20.0f, 280.0f, 72.0f));
    titleLabel.setFont (juce::Font (juce::jmax (26.0f * t.scale, 10.0f), juce::Font::bold));

    tunerPanel.setBounds (t.designToScreen (1054.0f, 140.0f, 964.0f, 1220.0f));

    const auto& cab = effectPanels[0];
    placePanelToggle (t, cabToggle, cab, 220.0f);
    cabBox.setBounds (t.designToScreen (1094.0f, 222.0f, 400.0f, 50.0f));
    loadIrButton.setBounds (t.designToScreen (1094.0f, 286.0f, 260.0f, 50.0f));
    irInfoLabel.setBounds (t.designToScreen (1094.0f, 346.0f, 400.0f, 60.0f));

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

    statusLabel.setBounds (t.designToScreen (1054.0f, 1385.0f, 964.0f, 44.0f));

    // Labels only repaint when their font really changes.
    const auto r = juce::jmax (28.0f * t.scale, 11.0f);
    irInfoLabel.setFont (juce::Font (r * 0.9f));
    inLabel.setFont (juce::Font (r, juce::Font::bold));
    outLabel.setFont (juce::Font (r, juce::Font::bold));
    outputLabel.setFont (juce::Font (r * 1.05f, juce::Font::bold));

    for (auto& label : effectKnobLabels)
        label.setFont (juce::Font (r, juce::Font::bold));

    cleanCabLabel.setFont (juce::Font (r * 0.85f, juce::Font::bold));
    statusLabel.setFont (juce::Font (r * 0.9f));
}

//==============================================================================
// Timer, meters and LIMIT light

void VarnokAudioProcessorEditor::timerCallback()
{
    inputMeter.setLevel (audioProcessor.inputPeak.exchange (0.0f));
    outputMeter.setLevel (audioProcessor.outputPeak.exchange (0.0f));
    updateIrLabel();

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
// Impulse-response chooser and cabinet label

void VarnokAudioProcessorEditor::updateIrLabel()
{
    static const auto cabNames = VarnokAudioProcessor::getCabNames();
    const auto index = audioProcessor.getActiveCabIndex();
    juce::String text;

    if (index < VarnokAudioProcessor::externalIrIndex)
        text = "Quellar cab: " + cabNames[index];
    else if (const auto fileName = audioProcessor.getExternalIrFileName(); fileName.isNotEmpty())
        text = "External IR: " + fileName;
    else
        text = "No external IR: click \"Load IR...\"";

    // Compared exactly: cab.wav and Cab.wav are two files where names are case-sensitive.
    if (text != irInfoLabel.getText())
        irInfoLabel.setText (text, juce::dontSendNotification);

    // A file refused since the last look, chosen here or named by a restored session, says why;
    // once, so that it does not cover later messages.
    if (const auto refusal = audioProcessor.getIrRefusal(); refusal.serial != shownIrRefusal)
    {
        shownIrRefusal = refusal.serial;

        if (refusal.message.isNotEmpty())
            setStatus (refusal.message);
    }
}

void VarnokAudioProcessorEditor::onLoadIrClicked()
{
    irChooser = std::make_unique<juce::FileChooser> ("Choose an impulse response (IR)", juce::File(),
                                                     "*.wav;*.aif;*.aiff;*.flac", true, false, nullptr);

    // The editor owns the chooser, and a chooser that is destroyed drops its callback, so the
    // callback never outlives the editor.
    irChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            [this] (const juce::FileChooser& chooser) { useChosenIrFile (chooser.getResult()); });
}

void VarnokAudioProcessorEditor::useChosenIrFile (const juce::File& file)
{
    // Cancelled (no file), a folder, or a file gone since it was chosen.
    if (! file.existsAsFile())
        return;

    audioProcessor.setExternalIr (file);
    updateIrLabel();
}

//==============================================================================
// Preset browser

void VarnokAudioProcessorEditor::refreshPresetBox()
{
    presetBox.clear (juce::dontSendNotification);
    failedPresetIndex = -1;

    const auto& presets = audioProcessor.presets;
    auto factoryHeadingAdded = false, userHeadingAdded = false;

    for (int i = 0; i < presets.size(); ++i)
    {
        const auto& entry = presets.getReference (i);

        if (entry.isFactory && ! factoryHeadingAdded)
        {
            presetBox.addSectionHeading ("Factory presets");
            factoryHeadingAdded = true;
        }
        else if (! entry.isFactory && ! userHeadingAdded)
        {
            presetBox.addSectionHeading ("My presets");
            userHeadingAdded = true;
        }

        // A box item needs a text (a file named only ".qvlpreset" has none); the ids of the
        // entries after it stay positional.
        if (entry.name.isNotEmpty())
            presetBox.addItem (entry.name, i + 1);
    }

    if (juce::isPositiveAndBelow (audioProcessor.currentPresetIndex, presets.size()))
        presetBox.setSelectedId (audioProcessor.currentPresetIndex + 1, juce::dontSendNotification);

    // The box's text is sized to fit its longest item, which may have changed.
    presetBox.resized();
}

void VarnokAudioProcessorEditor::selectPreset (int index)
{
    if (! audioProcessor.loadPreset (index))
    {
        failedPresetIndex = index;
        setStatus ("Could not load this preset.");
        return;
    }

    failedPresetIndex = -1;

    // Without a notification: the box following "<" or ">" must not load a second time.
    presetBox.setSelectedId (index + 1, juce::dontSendNotification);
    setStatus ("Preset loaded: " + audioProcessor.presets.getReference (index).name);
}

void VarnokAudioProcessorEditor::onPresetBoxChanged()
{
    if (const auto id = presetBox.getSelectedId(); id > 0)
        selectPreset (id - 1);
}

void VarnokAudioProcessorEditor::onPreviousPresetClicked()
{
    // From the entry that just failed, so that the next step goes past it. With no current
    // preset (-1) this lands on the entry before the last one.
    const auto from = failedPresetIndex >= 0 ? failedPresetIndex : audioProcessor.currentPresetIndex;

    if (const auto n = audioProcessor.presets.size(); n > 0)
        selectPreset ((from + n - 1) % n);
}

void VarnokAudioProcessorEditor::onNextPresetClicked()
{
    const auto from = failedPresetIndex >= 0 ? failedPresetIndex : audioProcessor.currentPresetIndex;

    if (const auto n = audioProcessor.presets.size(); n > 0)
        selectPreset ((from + 1) % n);
}

void VarnokAudioProcessorEditor::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
// Preset save and delete

void VarnokAudioProcessorEditor::showSavePresetDialog()
{
    const auto& presets = audioProcessor.presets;
    const auto current = audioProcessor.currentPresetIndex;
    juce::String initialName;

    if (juce::isPositiveAndBelow (current, presets.size()) && ! presets.getReference (current).isFactory)
        initialName = presets.getReference (current).name;

    // Owned by the framework's modal handling, which runs the callback before deleting it.
    auto* dialog = new juce::AlertWindow ("Save preset", "Name of your preset:", juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor ("name", initialName, {}, false);
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis = juce::Component::SafePointer<VarnokAudioProcessorEditor> (this), dialog] (int result)
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->onSavePresetDialogFinished (result, dialog->getTextEditorContents ("name"));
                                 }),
                             true);

    // The name is typed at once: the field comes first in the dialog's focus order (before its
    // buttons), which is where the dialog sends the keyboard when its window gets it.
    if (auto* field = dialog->getTextEditor ("name"))
    {
        field->setExplicitFocusOrder (1);
        field->grabKeyboardFocus();
    }
}

void VarnokAudioProcessorEditor::onSavePresetDialogFinished (int result, const juce::String& typedName)
{
    if (result != 1)
        return;

    const auto name = typedName.trim();

    if (name.isEmpty())
    {
        setStatus ("Please enter a name.");
        return;
    }

    const auto target = VarnokAudioProcessor::getUserPresetFile (name);

    if (target.getFileName().startsWithChar ('.'))
    {
        setStatus ("A preset name cannot begin with a dot: the file would be hidden.");
        return;
    }

    const auto& presets = audioProcessor.presets;
    const auto current = audioProcessor.currentPresetIndex;
    const auto isCurrent = juce::isPositiveAndBelow (current, presets.size()) && ! presets.getReference (current).isFactory
                           && presets.getReference (current).filePath == target;

    if (target == juce::File() || isCurrent || ! target.existsAsFile())
    {
        saveUnderName (name);
        return;
    }

    // Another preset would be lost: ask first, naming it as the list does.
    auto existingName = target.getFileNameWithoutExtension();

    for (const auto& entry : presets)
        if (! entry.isFactory && entry.filePath == target)
            existingName = entry.name;

    ask ("Save preset", "A preset named \"" + existingName + "\" already exists. Replace it?", "Replace",
         [name] (VarnokAudioProcessorEditor& editor, int answer) { editor.onReplaceConfirmed (answer, name); });
}

void VarnokAudioProcessorEditor::onReplaceConfirmed (int result, const juce::String& name)
{
    if (result == 1)
        saveUnderName (name);
}

void VarnokAudioProcessorEditor::saveUnderName (const juce::String& name)
{
    if (! audioProcessor.savePreset (name))
    {
        setStatus ("Could not save the preset.");
        return;
    }

    refreshPresetBox();

    // Named as stored and listed: characters a file name cannot hold are gone.
    const auto& presets = audioProcessor.presets;
    const auto index = audioProcessor.currentPresetIndex;
    setStatus ("Preset saved: " + (juce::isPositiveAndBelow (index, presets.size()) ? presets.getReference (index).name
                                                                                    : VarnokAudioProcessor::getUserPresetFile (name)
                                                                                          .getFileNameWithoutExtension()));
}

void VarnokAudioProcessorEditor::onDeletePresetClicked()
{
    const auto& presets = audioProcessor.presets;
    const auto index = audioProcessor.currentPresetIndex;

    if (! juce::isPositiveAndBelow (index, presets.size()))
    {
        setStatus ("Choose one of your presets to delete.");
        return;
    }

    if (presets.getReference (index).isFactory)
    {
        setStatus ("Factory presets cannot be deleted.");
        return;
    }

    // The question is modal, so the list cannot change before the answer: the index stays valid.
    ask ("Delete preset", "Delete the preset \"" + presets.getReference (index).name + "\"?", "Delete",
         [index] (VarnokAudioProcessorEditor& editor, int answer) { editor.onDeleteConfirmed (answer, index); });
}

void VarnokAudioProcessorEditor::onDeleteConfirmed (int result, int presetIndex)
{
    if (result != 1)
        return;

    if (! audioProcessor.deleteUserPreset (presetIndex))
    {
        // The list and the current preset are as they were, and so is the box.
        setStatus ("Could not delete the preset.");
        return;
    }

    refreshPresetBox();
    setStatus ("Preset deleted.");
}

//==============================================================================
// Startup settings and reset

void VarnokAudioProcessorEditor::onSaveAsStartupClicked()
{
    setStatus (audioProcessor.saveAsStartup() ? "Settings saved: they will load at next launch."
                                              : "Could not save the settings.");
}

void VarnokAudioProcessorEditor::onResetClicked()
{
    ask ("Reset Quellar", "All controls return to their factory values and the saved startup settings are deleted.", "Reset",
         [] (VarnokAudioProcessorEditor& editor, int answer) { editor.onResetConfirmed (answer); });
}

void VarnokAudioProcessorEditor::ask (const juce::String& title, const juce::String& question, const juce::String& yes,
                                      std::function<void (VarnokAudioProcessorEditor&, int)> onAnswer)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle (title)
                             .withMessage (question)
                             .withButton (yes)
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);

    // An answer that comes after the window closed goes nowhere.
    juce::AlertWindow::showAsync (options,
                                  [safeThis = juce::Component::SafePointer<VarnokAudioProcessorEditor> (this),
                                   onAnswer = std::move (onAnswer)] (int answer)
                                  {
                                      if (safeThis != nullptr)
                                          onAnswer (*safeThis, answer);
                                  });
}

void VarnokAudioProcessorEditor::onResetConfirmed (int result)
{
    if (result != 1)
        return;

    audioProcessor.resetToFactory();

    // No preset is current any more; the items stay.
    presetBox.setSelectedId (0, juce::dontSendNotification);
    setStatus ("Factory settings restored.");
}

//==============================================================================
// Tuner

namespace
{
const juce::Colour tunerButtonOpenColour = Palette::accentRed.darker (0.3f);
const juce::Colour tunerButtonClosedColour { 0xff2a2321 };
} // namespace

void VarnokAudioProcessorEditor::onTunerClicked()
{
    setTunerVisible (! tunerPanel.isVisible());
}

void VarnokAudioProcessorEditor::setTunerVisible (bool show)
{
    // The feed starts before the panel's timer first reads the ring.
    audioProcessor.tunerActive.exchange (show);
    tunerPanel.setVisible (show);
    tunerButton.setColour (juce::TextButton::buttonColourId, show ? tunerButtonOpenColour : tunerButtonClosedColour);

    if (show)
        tunerPanel.toFront (false);
}

//==============================================================================
// Main menu

void VarnokAudioProcessorEditor::showMainMenu()
{
    const auto isStandalone = audioProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;

    auto menu = MainMenu::create (isStandalone);
    menu.setLookAndFeel (&getLookAndFeel());

    // The window may close while the menu is open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                        [safeThis = juce::Component::SafePointer<VarnokAudioProcessorEditor> (this)] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->onMenuItemChosen (result);
                        });
}

void VarnokAudioProcessorEditor::onMenuItemChosen (int result)
{
    // The opener's failure may come long after, when the editor is gone.
    auto reportFailure = [safeThis = juce::Component::SafePointer<VarnokAudioProcessorEditor> (this)] (juce::String what)
    {
        return [safeThis, what] (const juce::String& reason)
        {
            if (safeThis != nullptr)
                safeThis->setStatus ("Could not open " + what + ": " + reason + ".");
        };
    };

    switch (result)
    {
        case MainMenu::helpEnglishItem:
            openTextWindow ("Quellar - Help", HelpTexts::getEnglishGuide(), 760, 680);
            break;

        case MainMenu::helpFrenchItem:
            openTextWindow ("Quellar - Aide", HelpTexts::getFrenchGuide(), 760, 680);
            break;

        case MainMenu::aboutItem:
            openTextWindow ("About Quellar", HelpTexts::getAboutText(), 640, 600);
            break;

        case MainMenu::websiteItem:
            DesktopOpener::open (HelpTexts::webAddress, reportFailure ("the web page"));
            break;

        case MainMenu::presetsFolderItem:
            MainMenu::openFolder (audioProcessor.getUserPresetFolder(), reportFailure ("the presets folder"));
            break;

        case MainMenu::audioSettingsItem:
           #if JucePlugin_Build_Standalone
            if (auto* holder = juce::StandalonePluginHolder::getInstance())
                holder->showAudioSettingsDialog();
           #endif
            break;

        default:
            break;
    }
}

void VarnokAudioProcessorEditor::openTextWindow (const juce::String& title, const juce::String& text, int width, int height)
{
    textWindows.erase (std::remove_if (textWindows.begin(), textWindows.end(), [] (const auto& w) { return w == nullptr; }),
                       textWindows.end());
    textWindows.emplace_back (showTextWindow (this, title, text, width, height));
}
