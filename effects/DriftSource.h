#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Slow random drift in -1..1: a random target held for 0.25 to 1 s, smoothed by two one-poles.
// Seeded in prepare, so the same input gives the same output after every preparation.
struct DriftSource
{
    juce::Random random;
    double holdSamples = 48000.0;
    float smoothCoef = 0.001f;
    float stage1 = 0.0f;
    float value = 0.0f;
    float target = 0.0f;
    int countdown = 0;

    void prepare (double sampleRate, juce::int64 seed, float smoothHz)
    {
        random.setSeed (seed);
        holdSamples = sampleRate;
        const auto omega = juce::MathConstants<float>::twoPi * smoothHz;
        smoothCoef = 1.0f - std::exp (-omega / static_cast<float> (sampleRate));
        stage1 = value = target = 0.0f;
        countdown = 0;
    }

    float next() noexcept
    {
        if (--countdown <= 0)
        {
            target = random.nextFloat() * 2.0f - 1.0f;
            countdown = static_cast<int> ((random.nextDouble() * 0.75 + 0.25) * holdSamples);
        }

        stage1 += (target - stage1) * smoothCoef;
        value += (stage1 - value) * smoothCoef;
        return value;
    }
};
