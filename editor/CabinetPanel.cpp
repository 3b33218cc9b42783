#include "editor/CabinetPanel.h"

#include "processor/VarnokAudioProcessor.h"

CabinetPanel::CabinetPanel (VarnokAudioProcessor& p)
    : audioProcessor (p)
{
    // Clicks between the controls reach the editor, as they did before the panel grouped them.
    setInterceptsMouseClicks (false, true);

    auto& state = audioProcessor.valueTreeState;

    cabToggle.setButtonText ("Cab");
    addAndMakeVisible (cabToggle);
    cabAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "cab", cabToggle);

    cabBox.addItemList (VarnokAudioProcessor::getCabNames(), 1);
    addAndMakeVisible (cabBox);
    cabModelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, "cabModel", cabBox);

    loadIrButton.setButtonText ("Load IR...");
    loadIrButton.onClick = [this] { onLoadIrClicked(); };
    addAndMakeVisible (loadIrButton);
    addAndMakeVisible (irInfoLabel);
}

void CabinetPanel::layOut (const DesignTransform& t, juce::Rectangle<float> designArea)
{
    const auto panel = t.designToScreen (designArea.getX(), designArea.getY(), designArea.getWidth(), designArea.getHeight());
    setBounds (panel);

    // Rounded in the window's space, as every other control is, then made relative: rounded
    // relative to the panel, a control could move by a pixel.
    const auto place = [&t, &designArea, origin = panel.getPosition()] (juce::Component& c, float x, float y, float w, float h)
    {
        c.setBounds (t.designToScreen (designArea.getX() + x, designArea.getY() + y, w, h) - origin);
    };

    place (cabToggle, 40.0f, 20.0f, 220.0f, 46.0f);
    place (cabBox, 40.0f, 82.0f, 400.0f, 50.0f);
    place (loadIrButton, 40.0f, 146.0f, 260.0f, 50.0f);
    place (irInfoLabel, 40.0f, 206.0f, 400.0f, 60.0f);

    // A label only repaints when its font really changes.
    irInfoLabel.setFont (juce::Font (juce::jmax (28.0f * t.scale, 11.0f) * 0.9f));
}

//==============================================================================
// Impulse-response chooser and cabinet label

void CabinetPanel::updateIrLabel()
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

        if (refusal.message.isNotEmpty() && onStatus != nullptr)
            onStatus (refusal.message);
    }
}

void CabinetPanel::onLoadIrClicked()
{
    irChooser = std::make_unique<juce::FileChooser> ("Choose an impulse response (IR)", juce::File(),
                                                     "*.wav;*.aif;*.aiff;*.flac", true, false, nullptr);

    // The panel owns the chooser, and a chooser that is destroyed drops its callback, so the
    // callback never outlives the panel.
    irChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            [this] (const juce::FileChooser& chooser) { useChosenIrFile (chooser.getResult()); });
}

void CabinetPanel::useChosenIrFile (const juce::File& file)
{
    // Cancelled (no file), a folder, or a file gone since it was chosen.
    if (! file.existsAsFile())
        return;

    audioProcessor.setExternalIr (file);
    updateIrLabel();
}
