#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class VarnokAudioProcessor;

// The bar along the top of the window (input, presets, startup settings, reset, tuner and menu
// buttons) and the status line under the effect panels that reports what they did. It covers
// the whole window, the status line being far from the bar, and lets clicks between its
// controls through to what lies below.
class TopBar : public juce::Component
{
public:
    explicit TopBar (VarnokAudioProcessor&);
    ~TopBar() override;

    void resized() override;

    void setStatus (const juce::String&);

    // The tuner panel belongs to the editor; the bar only has its button.
    std::function<void()> onTunerClicked;
    void showTunerOpen (bool open);

private:
    friend struct VarnokAudioProcessorEditorTestAccess;

    // Preset browser, save and delete
    void refreshPresetBox();
    void selectPreset (int index);
    void onPresetBoxChanged();
    void onPreviousPresetClicked();
    void onNextPresetClicked();
    void showSavePresetDialog();
    void onSavePresetDialogFinished (int result, const juce::String& typedName);
    void onReplaceConfirmed (int result, const juce::String& name);
    void saveUnderName (const juce::String& name);
    void onDeletePresetClicked();
    void onDeleteConfirmed (int result, int presetIndex);

    // Startup settings and reset
    void onSaveAsStartupClicked();
    void onResetClicked();
    void onResetConfirmed (int result);

    // A question with the given "yes" button and "Cancel"; the answer (1 for yes) reaches
    // onAnswer only while this bar lives.
    void ask (const juce::String& title, const juce::String& question, const juce::String& yes,
              std::function<void (TopBar&, int)> onAnswer);

    // Main menu
    void showMainMenu();
    void onMenuItemChosen (int result);
    void openTextWindow (const juce::String& title, const juce::String& text, int width, int height);

    //==============================================================================
    VarnokAudioProcessor& audioProcessor;

    juce::ComboBox inputBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> inputAttachment;

    juce::ComboBox presetBox;
    juce::TextButton prevPresetButton, nextPresetButton, savePresetButton, deletePresetButton;
    juce::TextButton saveStartupButton;
    juce::TextButton resetButton;
    juce::TextButton tunerButton;
    juce::TextButton menuButton;
    juce::Label statusLabel;

    // The entry "<" or ">" last failed to load, which the next step goes past; -1 for none.
    int failedPresetIndex = -1;

    // Help and About windows still open: they close with the bar, whose code they run.
    std::vector<juce::Component::SafePointer<juce::Component>> textWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
