#pragma once

#include <juce_core/juce_core.h>

// The texts of the main menu's windows, written for the platform the program runs on.
namespace HelpTexts
{
enum class Language { english, french };

// The product's web address, used by the menu and at the end of both guides.
inline constexpr const char* webAddress = "https://quellar.example.com";

juce::String getEnglishGuide();
juce::String getFrenchGuide();
juce::String getAboutText();

// Fills the guide tokens {{AUDIO_DRIVER_HINT}}, {{AUDIO_PARAGRAPH}} and {{PRESETS_FOLDER}}
// with this platform's audio systems and presets folder.
juce::String fillPlatformTokens (const juce::String& guide, Language language);
} // namespace HelpTexts
