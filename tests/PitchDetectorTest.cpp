#include <gtest/gtest.h>

#include "editor/PitchDetector.h"
#include "tests/TunerTestSignals.h"

#include <cmath>
#include <limits>
#include <random>

using namespace TunerTestSignals;

namespace
{
constexpr int analysisSize = 4096;

// From the low E of a bass-tuned guitar to the high E at the 24th fret.
const double stringFrequencies[] = { 41.20, 55.00, 73.42, 82.41, 110.00, 146.83, 196.00,
                                     246.94, 329.63, 440.00, 659.26, 987.77, 1318.51 };

// The tuner's analysis rates: half of 44.1, 48 and 96 kHz.
const double analysisRates[] = { 22050.0, 24000.0, 48000.0 };

// Off-pitch strings as well, so that the fraction of the lag varies.
const double detunesCents[] = { 0.0, 17.0, -31.0 };

PitchEstimate detect (const std::vector<float>& samples, double rate, int offset = 0)
{
    PitchDetector detector (0.15);
    return detector.detectPitch (samples.data() + offset, analysisSize, rate);
}
} // namespace

TEST (PitchDetector, FindsSinesAndPluckedStringsAcrossTheGuitarRange)
{
    for (const auto rate : analysisRates)
        for (const auto base : stringFrequencies)
            for (const auto detune : detunesCents)
            {
                const auto frequency = base * std::pow (2.0, detune / 1200.0);
                const auto offset = static_cast<int> (0.25 * rate); // after the pluck's attack

                const auto tone = sine (frequency, rate, analysisSize);
                // Plucked at the processor's rate and read at the analysis rate without the
                // feed's low-pass: the classic average keeps the harmonics that alias
                // harmonic, and damps them before the window starts.
                const auto string = everySecondSample (pluckedString (frequency, 2.0 * rate, 2 * (offset + analysisSize),
                                                                      1, 3.0, 0.5));

                const auto fromSine = detect (tone, rate);
                const auto fromString = detect (string, rate, offset);

                ASSERT_TRUE (fromSine.valid) << frequency << " Hz sine at " << rate;
                ASSERT_TRUE (fromString.valid) << frequency << " Hz string at " << rate;
                EXPECT_LT (std::abs (centsBetween (fromSine.frequencyHz, frequency)), 0.5)
                    << frequency << " Hz sine at " << rate;
                EXPECT_LT (std::abs (centsBetween (fromString.frequencyHz, frequency)), 3.0)
                    << frequency << " Hz string at " << rate;
            }
}

TEST (PitchDetector, InputsWithoutAUsablePitchAreMisses)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> whiteNoise (analysisSize);

    for (auto& x : whiteNoise)
        x = noise (random);

    const std::vector<float> silence (analysisSize, 0.0f);
    const std::vector<float> dc (analysisSize, 0.3f);
    auto withNaN = sine (220.0, 24000.0, analysisSize);
    withNaN[100] = std::numeric_limits<float>::quiet_NaN();

    struct Case { const char* what; std::vector<float> samples; double rate; bool valid; };
    const Case cases[] = {
        { "silence",                         silence, 24000.0, false },
        { "level just under the gate",       sine (220.0, 24000.0, analysisSize, 0.0027f), 24000.0, false },
        { "level just over the gate",        sine (220.0, 24000.0, analysisSize, 0.0029f), 24000.0, true },
        { "white noise",                     whiteNoise, 24000.0, false },
        { "constant level",                  dc, 24000.0, false },
        { "a sample that is not a number",   withNaN, 24000.0, false },
        { "rate too low for any lag range",  sine (10.0, 74.0, analysisSize), 74.0, false },
        { "zero rate",                       sine (220.0, 24000.0, analysisSize), 0.0, false },
        { "rate that is not a number",       sine (220.0, 24000.0, analysisSize), std::nan (""), false },
        { "absurdly high rate",              sine (220.0, 24000.0, analysisSize), 1.0e300, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (detect (c.samples, c.rate).valid, c.valid) << c.what;

    PitchDetector detector (0.15);
    EXPECT_FALSE (detector.detectPitch (silence.data(), 0, 24000.0).valid);
    EXPECT_FALSE (detector.detectPitch (silence.data(), -5, 24000.0).valid);
}

// The lag range runs from rate / 1500 up to rate / 25, capped at half the buffer: a tone
// whose period lies beyond the longest lag is not reported at some wrong frequency.
TEST (PitchDetector, TonesBeyondTheLagRangeAreMissesAndTonesInsideAreFound)
{
    struct Case { double rate; double frequency; bool valid; };
    const Case cases[] = {
        { 24000.0,   24.5, false }, // under the lowest 24.95 Hz at 48 kHz
        { 24000.0,   25.2, true },
        { 88200.0,   41.2, false }, // 176.4 kHz: the cap at 2048 samples gives about 43 Hz
        { 88200.0,   44.0, true },
        { 96000.0,   41.2, false }, // 192 kHz: about 47 Hz
        { 96000.0,   48.0, true },
        { 24000.0, 1450.0, true },  // the highest is about 1500 Hz
        { 22050.0, 1520.0, true },  // 44.1 kHz: shortest lag 14 samples, 1575 Hz
    };

    for (const auto& c : cases)
    {
        const auto result = detect (sine (c.frequency, c.rate, analysisSize), c.rate);
        EXPECT_EQ (result.valid, c.valid) << c.frequency << " Hz at " << c.rate;

        if (result.valid && c.valid)
        {
            EXPECT_LT (std::abs (centsBetween (result.frequencyHz, c.frequency)), 0.5) << c.frequency << " Hz at " << c.rate;
        }
    }
}
