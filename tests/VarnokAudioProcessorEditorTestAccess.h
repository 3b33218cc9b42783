/*
 * Each accessor returns a reference to a live member of the editor or of its topBar, cabinetPanel
 * or knobs subobject. Tests can therefore click, set or read the real control. The last three
 * calls reach private handlers and the chooser directly, with no popup menu or file dialog shown.
 */
#pragma once

#include "editor/VarnokAudioProcessorEditor.h"

// Lets tests reach the editor's controls and state; the editor, its top bar, its cabinet
// panel and its knob set name this struct their friend.
struct VarnokAudioProcessorEditorTestAccess
{
    using Editor = VarnokAudioProcessorEditor;

    // The index is cast to size_t unchecked, so the caller must pass one inside the array.
    static juce::Slider& pedalKnob (Editor& e, int i)        { return e.knobs.pedalKnobs[(size_t) i]; }
    static juce::Slider& effectKnob (Editor& e, int i)       { return e.knobs.effectKnobs[(size_t) i]; }
    static juce::Label& effectKnobLabel (Editor& e, int i)   { return e.knobs.effectKnobLabels[(size_t) i]; }
    static FootswitchButton& footswitch (Editor& e)          { return e.footswitch; }
    // The input, preset, tuner and menu controls live in topBar, not on the editor itself.
    static juce::ComboBox& inputBox (Editor& e)              { return e.topBar.inputBox; }
    // The cabinet toggle, box, IR button and IR label belong to cabinetPanel.
    static juce::ToggleButton& cabToggle (Editor& e)         { return e.cabinetPanel.cabToggle; }
    static juce::ComboBox& cabBox (Editor& e)                { return e.cabinetPanel.cabBox; }
    static juce::ToggleButton& chorusToggle (Editor& e)      { return e.chorusToggle; }
    static juce::ToggleButton& doublerToggle (Editor& e)     { return e.doublerToggle; }
    static juce::ToggleButton& reverbToggle (Editor& e)      { return e.reverbToggle; }
    static juce::ToggleButton& delayToggle (Editor& e)       { return e.delayToggle; }
    static juce::ToggleButton& compToggle (Editor& e)        { return e.compToggle; }
    static juce::ToggleButton& cleanToggle (Editor& e)       { return e.cleanToggle; }
    // The clean-channel cabinet label and box sit on the editor, apart from cabinetPanel.
    static juce::Label& cleanCabLabel (Editor& e)            { return e.cleanCabLabel; }
    static juce::ComboBox& cleanCabBox (Editor& e)           { return e.cleanCabBox; }
    static juce::Label& outputLabel (Editor& e)              { return e.outputLabel; }
    static juce::ComboBox& presetBox (Editor& e)             { return e.topBar.presetBox; }
    static juce::TextButton& prevPresetButton (Editor& e)    { return e.topBar.prevPresetButton; }
    static juce::TextButton& nextPresetButton (Editor& e)    { return e.topBar.nextPresetButton; }
    static juce::TextButton& savePresetButton (Editor& e)    { return e.topBar.savePresetButton; }
    static juce::TextButton& deletePresetButton (Editor& e)  { return e.topBar.deletePresetButton; }
    static juce::TextButton& tunerButton (Editor& e)         { return e.topBar.tunerButton; }
    static juce::TextButton& menuButton (Editor& e)          { return e.topBar.menuButton; }
    static juce::Label& titleLabel (Editor& e)               { return e.titleLabel; }
    static juce::TextButton& saveStartupButton (Editor& e)   { return e.topBar.saveStartupButton; }
    static juce::TextButton& resetButton (Editor& e)         { return e.topBar.resetButton; }
    static juce::Label& statusLabel (Editor& e)              { return e.topBar.statusLabel; }
    static juce::TextButton& loadIrButton (Editor& e)        { return e.cabinetPanel.loadIrButton; }
    static juce::Label& irInfoLabel (Editor& e)              { return e.cabinetPanel.irInfoLabel; }
    static juce::Label& inLabel (Editor& e)                  { return e.inLabel; }
    static juce::Label& outLabel (Editor& e)                 { return e.outLabel; }
    static LevelMeter& inputMeter (Editor& e)                { return e.inputMeter; }
    static LevelMeter& outputMeter (Editor& e)               { return e.outputMeter; }
    // Returns a copy of the counter at the time of the call.
    static int limitHoldTicks (const Editor& e)              { return e.limitHoldTicks; }
    // Calls the editor's own private query instead of reading a field.
    static bool limitLit (const Editor& e)                   { return e.isLimitLit(); }
    static TunerPanel& tunerPanel (Editor& e)                { return e.tunerPanel; }
    // Passes an item id straight to the top bar's menu handler, as if that item had been chosen
    // from the menu.
    static void chooseMenuItem (Editor& e, int itemId)       { e.topBar.onMenuItemChosen (itemId); }
    // Hands a file to the cabinet panel's handler as if the user had picked it in the chooser.
    static void useChosenIrFile (Editor& e, const juce::File& f) { e.cabinetPanel.useChosenIrFile (f); }
    // Returns the raw pointer held by the panel's owning pointer. It is null when no chooser
    // exists, and ownership stays with the panel.
    static juce::FileChooser* irChooser (Editor& e)          { return e.cabinetPanel.irChooser.get(); }
};
