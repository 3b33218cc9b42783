#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// sin(phase) for a phase that advances by a fixed increment each sample, kept in 0..2 pi.
// A unit phasor is rotated instead of calling sin per sample; it restarts from the exact phase
// at every chunk, so its rounding (around 1e-13 after thousands of steps) never builds up.
struct SineOscillator
{
    double phase = 0.0;

    void setIncrement (double newIncrement)
    {
        if (newIncrement != increment)
        {
            increment = newIncrement;
            rotateCos = std::cos (increment);
            rotateSin = std::sin (increment);
        }
    }

    // Call at the start of every chunk, after any change of the phase or the increment.
    void startChunk()
    {
        sinValue = std::sin (phase);
        cosValue = std::cos (phase);
    }

    // The sine of the phase before the step, then the step.
    double next() noexcept
    {
        const auto result = sinValue;
        const auto s = sinValue * rotateCos + cosValue * rotateSin;
        cosValue = cosValue * rotateCos - sinValue * rotateSin;
        sinValue = s;

        phase += increment;

        if (phase > twoPi)
            phase -= twoPi;

        return result;
    }

    static constexpr double twoPi = juce::MathConstants<double>::twoPi;

private:
    double increment = 0.0;
    double rotateCos = 1.0, rotateSin = 0.0;
    double sinValue = 0.0, cosValue = 1.0;
};
