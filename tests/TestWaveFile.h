#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

// Samples as a mono wave file: 24-bit, or 32-bit float as most bought responses are.
inline bool writeWave (const juce::File& file, double rate, const std::vector<float>& samples, int bits = 24)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, bits, {}, 0));
    const float* channels[] = { samples.data() };
    return writer != nullptr && writer->writeFromFloatArrays (channels, 1, static_cast<int> (samples.size()));
}

// A short decaying tone as a mono 24-bit wave file: a response that a cabinet can use.
inline bool writeTestWave (const juce::File& file, double rate = 48000.0, int length = 2000)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));

    if (writer == nullptr)
        return false;

    juce::AudioBuffer<float> samples (1, length);

    for (int i = 0; i < length; ++i)
        samples.setSample (0, i, static_cast<float> (0.8 * std::exp (-i / (0.01 * rate)) * std::sin (0.13 * i)));

    return writer->writeFromAudioSampleBuffer (samples, 0, length);
}
