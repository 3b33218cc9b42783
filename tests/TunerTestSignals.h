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

// A plucked string (Karplus-Strong): a noise burst circulating through a delay line, a
// two-point damping filter and a first-order allpass. The allpass is tuned so that the loop is
// exactly sampleRate / frequency samples long at the fundamental; the damping filter's
// weight sets how long the harmonics ring (0.5 is the classic average, smaller is brighter and
// rings longer, like a real string in the highest positions).
inline std::vector<float> pluckedString (double frequency, double sampleRate, int numSamples,
                                         unsigned seed = 1, double decaySeconds = 3.0, double damping = 0.1)
{
    constexpr double pi = 3.14159265358979323846;
    const auto period = sampleRate / frequency;
    const auto w = 2.0 * pi / period;

    // Phase delays at the fundamental of the damping filter and of the allpass.
    const auto dampingDelay = std::atan2 (damping * std::sin (w), 1.0 - damping + damping * std::cos (w)) / w;
    auto allpassDelay = [w] (double c)
    {
        return (std::atan2 (std::sin (w), c + std::cos (w)) - std::atan2 (c * std::sin (w), 1.0 + c * std::cos (w))) / w;
    };

    const auto delay = static_cast<int> (std::floor (period - dampingDelay - 0.1));
    const auto wanted = period - delay - dampingDelay; // 0.1 .. 1.1 keeps the allpass well behaved
    double low = -0.6, high = 0.99;

    for (int i = 0; i < 60; ++i)
        (allpassDelay (0.5 * (low + high)) > wanted ? low : high) = 0.5 * (low + high);

    const auto c = 0.5 * (low + high);
    const auto loss = std::pow (10.0, -3.0 / (decaySeconds * frequency));

    std::mt19937 random (seed);
    std::uniform_real_distribution<double> noise (-0.5, 0.5);
    std::vector<double> y (static_cast<size_t> (numSamples), 0.0);
    double mean = 0.0;

    for (int n = 0; n <= delay && n < numSamples; ++n)
        mean += (y[static_cast<size_t> (n)] = noise (random)) / (delay + 1);

    // A burst without DC: the loop would keep an offset that drifts under the tone.
    for (int n = 0; n <= delay && n < numSamples; ++n)
        y[static_cast<size_t> (n)] -= mean;

    double allpassIn = 0.0, allpassOut = 0.0;

    for (int n = delay + 1; n < numSamples; ++n)
    {
        const auto damped = loss * ((1.0 - damping) * y[static_cast<size_t> (n - delay)]
                                    + damping * y[static_cast<size_t> (n - delay - 1)]);
        allpassOut = c * damped + allpassIn - c * allpassOut;
        allpassIn = damped;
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
