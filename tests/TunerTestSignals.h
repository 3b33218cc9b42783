#pragma once

#include <cmath>
#include <random>
#include <vector>

// Test tones for the tuner: a sine, and a plucked string (Karplus-Strong) whose harmonics
// make octave errors possible.
namespace TunerTestSignals
{
inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> out (static_cast<size_t> (numSamples));
    const auto step = 2.0 * 3.14159265358979323846 * frequency / sampleRate;

    for (int i = 0; i < numSamples; ++i)
        out[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (0.3 + step * i));

    return out;
}

// A noise burst circulating through a delay line, a two-point average (half a sample of
// delay, the string's damping) and a first-order allpass that supplies the fractional rest of
// the period, so the loop is exactly sampleRate / frequency samples long at the fundamental.
inline std::vector<float> pluckedString (double frequency, double sampleRate, int numSamples,
                                         unsigned seed = 1, double decaySeconds = 3.0)
{
    const auto period = sampleRate / frequency;
    const auto delay = static_cast<int> (std::floor (period - 0.6));
    const auto fraction = period - 0.5 - delay; // 0.1 .. 1.1 keeps the allpass well behaved
    const auto c = (1.0 - fraction) / (1.0 + fraction);
    const auto loss = std::pow (10.0, -3.0 / (decaySeconds * frequency));

    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-0.5, 0.5);

    std::vector<double> y (static_cast<size_t> (numSamples), 0.0);
    double allpassIn = 0.0, allpassOut = 0.0;

    for (int n = 0; n < numSamples; ++n)
    {
        if (n <= delay)
        {
            y[static_cast<size_t> (n)] = noise (random);
            continue;
        }

        const auto averaged = loss * 0.5 * (y[static_cast<size_t> (n - delay)] + y[static_cast<size_t> (n - delay - 1)]);
        allpassOut = c * averaged + allpassIn - c * allpassOut;
        allpassIn = averaged;
        y[static_cast<size_t> (n)] = allpassOut;
    }

    return { y.begin(), y.end() };
}

// Every second sample, as the tuner ring stores them (without the ring's low-pass).
inline std::vector<float> everySecondSample (const std::vector<float>& in)
{
    std::vector<float> out;

    for (size_t i = 1; i < in.size(); i += 2)
        out.push_back (in[i]);

    return out;
}

inline double centsBetween (double measured, double reference)
{
    return 1200.0 * std::log2 (measured / reference);
}
} // namespace TunerTestSignals
