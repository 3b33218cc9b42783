/*
 * Builds repeatable test signals (a sine and seeded noise) and measures them (RMS, decibels,
 * interpolated upward zero crossings, normalised correlation). It also offers a logger that counts
 * framework assertion messages while it lives. The functions are inline and share no state.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

// Real signals for the effect-stage tests.
namespace effect_test
{
inline std::vector<float> sine (int numSamples, double hz, double sampleRate, float amplitude = 0.5f)
{
    std::vector<float> out (static_cast<size_t> (numSamples));

    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));

    return out;
}

// The same seed gives the same sequence, and nextFloat lies in [0, 1), so the samples span
// [-amplitude, amplitude).
inline std::vector<float> noise (int numSamples, juce::int64 seed, float amplitude = 0.5f)
{
    juce::Random random (seed);
    std::vector<float> out (static_cast<size_t> (numSamples));

    for (auto& x : out)
        x = amplitude * (random.nextFloat() * 2.0f - 1.0f);

    return out;
}

inline double rms (const float* data, int numSamples)
{
    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * data[i];

    return numSamples > 0 ? std::sqrt (sum / numSamples) : 0.0;
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Times of the upward zero crossings, linearly interpolated between samples.
inline std::vector<double> upwardCrossings (const std::vector<float>& x)
{
    std::vector<double> times;

    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            times.push_back ((double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]));

    return times;
}

inline double correlation (const std::vector<float>& a, const std::vector<float>& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    // b must be at least as long as a; the result is 1 for identically shaped signals whatever
    // their scale.
    for (size_t i = 0; i < a.size(); ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }

    return ab / std::sqrt (aa * bb);
}

// Captures framework assertions instead of failing the test, for tests that expect one.
class AssertionCatcher : public juce::Logger
{
public:
    // The catcher installs itself as the current logger and puts back the one it replaced on
    // destruction, so nested catchers must end in reverse order of creation.
    AssertionCatcher() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~AssertionCatcher() override { juce::Logger::setCurrentLogger (previous); }

    int count = 0;

private:
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
            ++count;
    }

    juce::Logger* previous;
};
} // namespace effect_test
