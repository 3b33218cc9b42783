/*
 * Screens a user's audio file by name, kind and size without opening it, then decodes only its
 * first channel up to the length cap. read calls isAcceptable first, so every file it decodes has
 * passed those checks, and it writes to its outputs only once every test has passed.
 */
#include "processor/ImpulseResponseFile.h"

#include "processor/LocalFile.h"

#include <cmath>

namespace
{
// The convolution engine trims everything below -80 dB from both ends of a response.
constexpr float audibleLevel = 1.0e-4f;
} // namespace

bool ImpulseResponseFile::isAcceptable (const juce::File& file)
{
    // An empty path fails before any file-system query runs on it.
    if (file.getFullPathName().isEmpty() || ! file.hasFileExtension ("wav;aif;aiff;flac") || ! LocalFile::isRegular (file))
        return false;

    const auto size = file.getSize();
    // getSize gives 0 for a missing file, so the size > 0 test refuses that case too.
    return size > 0 && size <= maxFileBytes;
}

bool ImpulseResponseFile::read (const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate)
{
    if (! isAcceptable (file))
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1
        || ! std::isfinite (reader->sampleRate) || reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        return false;

    // At 48 kHz with maxSeconds 2 the cap is ceil(96000) = 96000 samples, so a 5-second file
    // yields 96000 and a 1-second file its own 48000. The rate check above keeps the cap at or
    // below 768000, well inside int.
    const auto length = static_cast<int> (juce::jmin (reader->lengthInSamples,
                                                      static_cast<juce::int64> (std::ceil (maxSeconds * reader->sampleRate))));
    // One destination channel is passed to the reader, so any further channels stay unread.
    juce::AudioBuffer<float> buffer (1, length);

    if (! reader->read (buffer.getArrayOfWritePointers(), 1, 0, length))
        return false;

    const auto* data = buffer.getReadPointer (0);
    auto audible = false;

    for (int i = 0; i < length; ++i)
    {
        if (! std::isfinite (data[i]))
            return false;

        audible = audible || std::abs (data[i]) >= audibleLevel;
    }

    if (! audible)
        return false;

    // The caller's buffer and rate change only here, after the last check.
    samples = std::move (buffer);
    sampleRate = reader->sampleRate;
    return true;
}
