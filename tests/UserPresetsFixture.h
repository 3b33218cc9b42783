#pragma once

#include "tests/EditorFixture.h"

// A home whose preset folder holds the user presets "Riff 1", "riff 2" and "Riff 10", each with a
// gain of its own, written before the processor scans the folder; and the editor of that
// processor, open as a host opens it.
class UserPresetsFixture : public EditorFixture
{
protected:
    static constexpr int numFactory = 15;
    static constexpr int numPresets = numFactory + 3;

    struct UserPreset { const char* name; float gain; };
    static constexpr UserPreset userPresets[] { { "Riff 1", 1.0f }, { "riff 2", 2.0f }, { "Riff 10", 10.0f } };

    UserPresetsFixture() : EditorFixture (writeUserPresets) {}

    static juce::File presetFile (const juce::String& name)
    {
        return VarnokAudioProcessor::getUserPresetFolder().getChildFile (name + ".qvlpreset");
    }

    juce::String status() const          { return Access::statusLabel (*editor).getText(); }
    juce::ComboBox& presetBox() const     { return Access::presetBox (*editor); }

private:
    static bool writeUserPresets()
    {
        VarnokAudioProcessor::getUserPresetFolder().createDirectory();

        for (const auto& preset : userPresets)
            if (! presetFile (preset.name).replaceWithText ("<PARAMETERS><PARAM id=\"gain\" value=\""
                                                            + juce::String (preset.gain) + "\"/></PARAMETERS>"))
                return false;

        return true;
    }
};
