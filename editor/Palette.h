#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's shared colours.
namespace Palette
{
inline const juce::Colour cream     { 0xffe9e4de };
inline const juce::Colour textGrey  { 0xffcfc8c2 };
inline const juce::Colour accentRed { 0xffd4362b };

// The LED colours that the toggles, the LIMIT light and the footswitch share.
inline const juce::Colour ledLit    { 0xffff5a40 };
inline const juce::Colour ledUnlit  { 0xff3a1210 };
} // namespace Palette
