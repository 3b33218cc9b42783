#pragma once

#include <juce_core/juce_core.h>

// Synthesises the 11 built-in cabinet impulse responses and writes them into the folder as
// 48 kHz mono 24-bit WAV files; false when a response breaks its layout or a file could not be
// written. Prints a short spectral summary of each cabinet when verbose.
bool writeCabinetImpulseResponses (const juce::File& folder, bool verbose);
