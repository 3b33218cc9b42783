#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

#include "processor/state/PresetEntry.h"

// The factory and user presets and the startup settings: the files, the list and which preset is
// selected. The setting itself belongs to whoever holds the library, which lends the list, the
// selection and the three ways of reaching that setting.
class PresetLibrary
{
public:
    struct Setting
    {
        // The whole current setting as state XML; nothing when there is none to give.
        std::function<std::unique_ptr<juce::XmlElement>()> createStateXml;
        // Replaces the whole setting (the startup settings).
        std::function<void (const juce::XmlElement&)> applyStateXml;
        // Puts a preset's sound in place of the current one; false, with nothing changed, when
        // the element is not a state.
        std::function<bool (const juce::XmlElement&)> applyPresetXml;
    };

    PresetLibrary (juce::Array<PresetEntry>& presets, int& currentPresetIndex, Setting setting);

    // Presets
    static juce::File getUserPresetFolder();
    // The file savePreset writes for a name, or no file when nothing of the name is left for a
    // file name.
    static juce::File getUserPresetFile (const juce::String& name);
    void rescanPresets();
    bool loadPreset (int index);
    bool savePreset (const juce::String& name);
    bool deleteUserPreset (int index);
    int findUserPreset (const juce::String& name) const;

    // Startup settings
    static juce::File getStartupSettingsFile();
    // For a new instance: the saved startup settings, when there are any that can be read.
    void applyStartupSettings();
    bool saveAsStartup();
    // The reset's share: later instances start from the factory setting, and no preset stays
    // selected.
    void resetToFactory();

private:
    bool writeStateFile (const juce::File& target);
    static std::unique_ptr<juce::XmlElement> parseStateText (const juce::String& text);
    static std::unique_ptr<juce::XmlElement> readStateFile (const juce::File& file);

    juce::Array<PresetEntry>& presets;
    int& currentPresetIndex;
    const Setting setting;

    JUCE_DECLARE_NON_COPYABLE (PresetLibrary)
};
