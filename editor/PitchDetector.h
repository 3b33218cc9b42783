#pragma once

#include <vector>

// Standard library only: the detector is also built on its own under AddressSanitizer.

// One detection's result; the frequency is 0 unless a lag was found.
struct PitchEstimate
{
    bool valid = false;
    double frequencyHz = 0.0;
};

// Index 0 is C.
inline constexpr const char* noteNames[12] = { "C", "C#", "D", "D#", "E", "F",
                                               "F#", "G", "G#", "A", "A#", "B" };

// Squared difference between the first windowLength samples and the signal shifted by a
// fractional lag (linear interpolation). Reads samples up to index windowLength + floor (lag).
double fractionalLagDifference (const float* samples, int windowLength, double lag);

// YIN estimator (difference function, cumulative mean normalised difference, absolute
// threshold) with a parabolic and then a golden-section refinement of the lag.
class PitchDetector
{
public:
    explicit PitchDetector (double absoluteThreshold);

    // Estimates the fundamental of numSamples samples taken at sampleRate Hz. Silence, an
    // unusable lag range and aperiodic input give an invalid estimate.
    PitchEstimate detectPitch (const float* samples, int numSamples, double sampleRate);

private:
    double threshold;
    std::vector<double> difference;
    std::vector<double> normalisedDifference;
};
