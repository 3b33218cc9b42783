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

    enum class Verdict
    {
        usable,
        notAudio,     // no audio file name, or no audio the readers can decode
        tooLarge,     // above the size cap
        silent,       // no sample, or nothing above the engine's trim threshold
        unreadable    // missing, not a regular file, not readable, or failing while read
    };

    // The file's first channel, at most maxSeconds long, and its sample rate; for anything but
    // usable, nothing is read. A regular file (not a folder, device or pipe) only, so that
    // opening it cannot block.
    static Verdict read (const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate);

    // Decodes a response from a reader, with the same checks.
    static Verdict read (juce::AudioFormatReader* reader, juce::AudioBuffer<float>& samples, double& sampleRate);

    // A line for the user on why the file was refused.
    static juce::String describe (Verdict verdict, const juce::File& file);
};
