#include <gtest/gtest.h>

#include "editor/PitchDetector.h"
#include "tests/TunerTestSignals.h"

#include <cmath>
#include <random>
#include <vector>

// Every buffer is a heap block of exactly the analysed length, so a read past either end of
// it stops the test under AddressSanitizer.
namespace
{
constexpr int analysisSize = 4096;

std::vector<float> sine (double frequency, double rate)
{
    return TunerTestSignals::sine (frequency, rate, analysisSize);
}

// A result, when there is one, is a finite frequency inside the detector's range.
void expectSafe (const std::vector<float>& samples, double rate, const std::string& what)
{
    PitchDetector detector (0.15);
    const auto result = detector.detectPitch (samples.data(), static_cast<int> (samples.size()), rate);

    if (result.valid)
    {
        const auto longestLag = std::min (2.0 + std::floor (rate / 25.0), double (analysisSize / 2));
        EXPECT_TRUE (std::isfinite (result.frequencyHz)) << what;
        EXPECT_GE (result.frequencyHz, rate / longestLag) << what;
        EXPECT_LE (result.frequencyHz, rate) << what;
    }
}
} // namespace

// Periods just beyond the longest lag send the parabolic step past the end of the range:
// a 24.5 Hz tone at 48 kHz, the 41.2 Hz low E at 176.4 kHz, and their neighbours.
TEST (PitchDetectorBounds, TonesBelowTheLagRangeReadInsideTheBuffer)
{
    struct Case { double rate; double frequency; };
    const Case cases[] = { { 24000.0, 24.5 }, { 88200.0, 41.2 }, { 96000.0, 41.2 } };

    for (const auto& c : cases)
    {
        PitchDetector detector (0.15);
        const auto samples = sine (c.frequency, c.rate);
        EXPECT_FALSE (detector.detectPitch (samples.data(), analysisSize, c.rate).valid) << c.frequency << " Hz at " << c.rate;
    }

    for (const auto rate : { 22050.0, 24000.0, 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        const auto lowest = rate / std::min (2.0 + std::floor (rate / 25.0), double (analysisSize / 2));

        for (double ratio = 0.80; ratio <= 1.05; ratio += 0.005)
            expectSafe (sine (lowest * ratio, rate), rate, std::to_string (lowest * ratio) + " Hz at " + std::to_string (rate));
    }
}

// Shapes whose difference function has no clean minimum at the chosen lag, where the
// parabola's denominator can be tiny or of the wrong sign.
TEST (PitchDetectorBounds, IrregularInputsReadInsideTheBuffer)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const auto rate : { 24000.0, 48000.0, 88200.0 })
    {
        const auto longestLag = static_cast<int> (std::min (2.0 + std::floor (rate / 25.0), double (analysisSize / 2)));

        for (int period = longestLag - 4; period <= longestLag + 40; period += 2)
        {
            std::vector<float> clicks (analysisSize, 0.0f);

            for (int i = 0; i < analysisSize; i += period)
                clicks[static_cast<size_t> (i)] = 1.0f;

            expectSafe (clicks, rate, "click train of period " + std::to_string (period));

            std::vector<float> ramp (analysisSize);

            for (int i = 0; i < analysisSize; ++i)
                ramp[static_cast<size_t> (i)] = static_cast<float> (i % period) / static_cast<float> (period) - 0.5f;

            expectSafe (ramp, rate, "sawtooth of period " + std::to_string (period));
        }

        for (int trial = 0; trial < 20; ++trial)
        {
            std::vector<float> samples = sine (rate / (longestLag + trial * 3.7), rate);

            for (auto& x : samples)
                x += 0.05f * noise (random);

            expectSafe (samples, rate, "noisy low tone, trial " + std::to_string (trial));
        }
    }
}
