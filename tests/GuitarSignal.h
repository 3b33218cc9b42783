#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

// A played guitar for tests and the benchmark: Karplus-Strong plucked strings, a new note
// every quarter second over a short riff with some chords, peaking near -6 dBFS, with the
// instrument's hiss underneath. Deterministic for a given seed.
inline juce::AudioBuffer<float> makeGuitarSignal (double sampleRate, double seconds, int numChannels = 2,
                                                  juce::int64 seed = 1)
{
    const auto numSamples = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (juce::jmax (1, numChannels), numSamples);
    buffer.clear();

    juce::Random random (seed);
    auto* out = buffer.getWritePointer (0);

    // Open low E power chord, a few single notes and a high bend, in Hz.
    const double riff[][3] = { { 82.41, 123.47, 164.81 }, { 110.0, 0, 0 }, { 146.83, 0, 0 }, { 98.0, 146.83, 196.0 },
                               { 196.0, 0, 0 }, { 246.94, 0, 0 }, { 329.63, 0, 0 }, { 87.31, 130.81, 174.61 } };
    const auto noteLength = static_cast<int> (0.25 * sampleRate);

    struct String
    {
        std::vector<float> line;
        int position = 0;
        float last = 0.0f;
    };

    std::vector<String> strings (3);

    for (int start = 0, note = 0; start < numSamples; start += noteLength, ++note)
    {
        const auto& chord = riff[note % static_cast<int> (std::size (riff))];

        for (size_t s = 0; s < strings.size(); ++s)
        {
            auto& string = strings[s];

            if (chord[s] <= 0.0)
                continue;

            string.line.assign (static_cast<size_t> (juce::jmax (2.0, sampleRate / chord[s])), 0.0f);
            string.position = 0;

            for (auto& v : string.line)
                v = 0.35f * (random.nextFloat() * 2.0f - 1.0f);
        }

        const auto end = juce::jmin (numSamples, start + noteLength);

        for (int i = start; i < end; ++i)
        {
            float sum = 0.0f;

            for (auto& string : strings)
            {
                if (string.line.empty())
                    continue;

                auto& v = string.line[static_cast<size_t> (string.position)];
                const auto next = 0.4985f * (v + string.last);
                string.last = v;
                v = next;
                sum += next;
                string.position = (string.position + 1) % static_cast<int> (string.line.size());
            }

            out[i] = sum + 1.0e-4f * (random.nextFloat() * 2.0f - 1.0f);
        }
    }

    for (int channel = 1; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);

    return buffer;
}
