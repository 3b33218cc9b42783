/*
 * Reads an impulse response from a file or an already opened reader, checks it and returns a
 * verdict; on any verdict but usable the caller's buffer and rate are left untouched. The file
 * path runs cheap checks first (path, extension, regular file, size), then decodes through the
 * reader overload. describe turns a verdict into the one-line message shown to the user.
 */
#include "processor/cabinet/ImpulseResponseFile.h"

#include "processor/state/LocalFile.h"

#include <cmath>

namespace
{
// The convolution engine trims everything below -80 dB from both ends of a response.
constexpr float audibleLevel = 1.0e-4f;
} // namespace

ImpulseResponseFile::Verdict ImpulseResponseFile::read (const juce::File& file, juce::AudioBuffer<float>& samples,
                                                        double& sampleRate)
{
    if (file.getFullPathName().isEmpty())
        return Verdict::unreadable;

    if (! file.hasFileExtension ("wav;aif;aiff;flac"))
        return Verdict::notAudio;

    if (! LocalFile::isRegular (file))
        return Verdict::unreadable;

    const auto size = file.getSize();

    if (size > maxFileBytes)
        return Verdict::tooLarge;

    // An empty file is reported as not audio rather than silent, since it cannot hold a header.
    if (size <= 0)
        return Verdict::notAudio;

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return Verdict::unreadable;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The reader takes over the stream; a format no registered reader recognises yields null,
    // which the other overload reports as not audio.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    return read (reader.get(), samples, sampleRate);
}

ImpulseResponseFile::Verdict ImpulseResponseFile::read (juce::AudioFormatReader* reader, juce::AudioBuffer<float>& samples,
                                                        double& sampleRate)
{
    if (reader == nullptr || reader->numChannels < 1 || ! std::isfinite (reader->sampleRate)
        || reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        return Verdict::notAudio;

    if (reader->lengthInSamples < 1)
        return Verdict::silent;

    // Only the first channel is kept, cut to maxSeconds at the file's rate, rounded up to a whole
    // sample.
    const auto length = static_cast<int> (juce::jmin (reader->lengthInSamples,
                                                      static_cast<juce::int64> (std::ceil (maxSeconds * reader->sampleRate))));
    juce::AudioBuffer<float> buffer (1, length);

    if (! reader->read (buffer.getArrayOfWritePointers(), 1, 0, length))
        return Verdict::unreadable;

    const auto* data = buffer.getReadPointer (0);
    auto audible = false;

    for (int i = 0; i < length; ++i)
    {
        // A single non-finite sample rejects the whole file, so the shaping never sees NaN or
        // infinity.
        if (! std::isfinite (data[i]))
            return Verdict::notAudio;

        // Audible means at least one sample at or above the trim level; a quieter response would
        // be trimmed to nothing.
        audible = audible || std::abs (data[i]) >= audibleLevel;
    }

    if (! audible)
        return Verdict::silent;

    samples = std::move (buffer);
    sampleRate = reader->sampleRate;
    return Verdict::usable;
}

juce::String ImpulseResponseFile::describe (Verdict verdict, const juce::File& file)
{
    const auto name = "IR not loaded: " + file.getFileName();

    switch (verdict)
    {
        case Verdict::notAudio:   return name + " is not an audio file.";
        case Verdict::tooLarge:   return name + " is too large.";
        case Verdict::silent:     return name + " is silent.";
        case Verdict::unreadable: return name + " cannot be read.";
        case Verdict::usable:     break;
    }

    // usable gives an empty message.
    return {};
}
