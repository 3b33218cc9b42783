#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// A user's impulse-response file, read and checked on the message thread before the
// convolution engine gets its samples, so the engine's loader never opens a path that came
// from a state or preset file.
class ImpulseResponseFile
{
public:
    // Larger files are refused unread; longer responses are cut to this length.
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr double maxSeconds = 2.0;

    // A regular file (not a folder, device or pipe) with an audio file name, not empty and
    // within the size cap. Opens nothing.
    static bool isAcceptable (const juce::File& file);

    // The file's first channel, at most maxSeconds long, and its sample rate. False, with
    // nothing read, when the file is not acceptable, does not decode as audio, has no channel or
    // no sample, an implausible rate, non-finite samples, or nothing above the engine's trim
    // threshold (its response would be cut to silence).
    static bool read (const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate);
};
