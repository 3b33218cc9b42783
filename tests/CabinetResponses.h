#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

#include "processor/cabinet/CabinetConvolver.h"
#include "resources/EmbeddedResources.h"

// The built-in cabinets' response blocks, in the order of the cabinet list.
inline const char* const cabinetBlocks[11] = {
    "VK_4x12_Modern_wav",    "VK_4x12_Modern_Dark_wav", "VK_4x12_Heavy_wav",   "VK_4x12_Vintage_wav",
    "VK_4x12_British_wav",   "VK_2x12_Open_wav",        "VK_1x12_Combo_wav",   "VK_2x12_Crystal_wav",
    "VK_4x12_Oversized_wav", "VK_4x12_80s_Rock_wav",    "VK_4x12_80s_Brown_wav",
};

// A built-in cabinet's response as the framework's WAV reader decodes it, zero-padded to at
// least minLength samples; empty when it does not decode.
inline std::vector<float> decodeCabinetResponse (int cab, size_t minLength = 0)
{
    int size = 0;
    const auto* data = findEmbeddedResource (cabinetBlocks[cab], size);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (data, static_cast<size_t> (size), false), true));

    if (reader == nullptr)
        return {};

    const auto length = static_cast<size_t> (reader->lengthInSamples);
    std::vector<float> samples (juce::jmax (length, minLength), 0.0f);
    float* channels[] = { samples.data() };
    reader->read (channels, 1, 0, static_cast<int> (length));
    return samples;
}

// Largest normalised cross-correlation of two responses over small shifts: 1 for the same shape.
inline double responseSimilarity (const std::vector<float>& a, const std::vector<float>& b)
{
    double best = 0.0;

    for (int lag = -8; lag <= 8; ++lag)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;

        for (size_t i = 0; i < a.size(); ++i)
        {
            const auto j = static_cast<long> (i) + lag;
            const auto y = j >= 0 && j < static_cast<long> (b.size()) ? b[static_cast<size_t> (j)] : 0.0f;
            ab += a[i] * y;
            aa += a[i] * a[i];
            bb += y * y;
        }

        if (aa > 0.0 && bb > 0.0)
            best = juce::jmax (best, ab / std::sqrt (aa * bb));
    }

    return best;
}

// The response a convolution engine convolves with, measured with an impulse.
template <typename Engine, typename Process>
std::vector<float> measureResponse (Engine& engine, int blockSize, int length, Process&& process)
{
    engine.reset();
    std::vector<float> out (static_cast<size_t> (length), 0.0f);
    out[0] = 1.0f;

    for (int start = 0; start < length; start += blockSize)
        process (out.data() + start, juce::jmin (blockSize, length - start));

    return out;
}

inline std::vector<float> measureInstalledResponse (juce::dsp::Convolution& engine, int blockSize, int length = 4096)
{
    return measureResponse (engine, blockSize, length, [&engine] (float* samples, int n)
    {
        juce::dsp::AudioBlock<float> block (&samples, 1, static_cast<size_t> (n));
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}

inline std::vector<float> measureInstalledResponse (PartitionedConvolution& engine, int blockSize, int length = 4096)
{
    return measureResponse (engine, blockSize, length, [&engine] (float* samples, int n) { engine.process (samples, samples, n); });
}

// Plays silent blocks until the convolution's engine for the newest response and rate has
// reached the audio thread, as a host's running audio would take it; a busy machine may keep the
// builder waiting long. Returns that engine, or none if it never came.
inline PartitionedConvolution* awaitEngine (CabinetConvolver& convolution, int blockSize)
{
    std::vector<float> silence (static_cast<size_t> (blockSize));
    const auto giveUp = juce::Time::getMillisecondCounter() + 20000;

    while (! convolution.isUpToDate() && juce::Time::getMillisecondCounter() < giveUp)
    {
        std::fill (silence.begin(), silence.end(), 0.0f);
        convolution.process (silence.data(), blockSize, false, [] (float*, int) {});
        juce::Thread::sleep (1);
    }

    return convolution.isUpToDate() ? convolution.getNewestEngine() : nullptr;
}
