/*
 * Tests the stereo chorus against the modulated-delay formula its wet voice follows, and checks
 * that level zero passes both inputs through unchanged. The helper run feeds the inputs in chunks
 * and gives the same level for both of the chorus's level arguments.
 */
#include <gtest/gtest.h>

#include "effects/Chorus.h"
#include "tests/EffectTestSignals.h"

namespace
{
constexpr double sampleRate = 48000.0;

struct Output { std::vector<float> left, right; };

// The rate, depth and level stay constant across chunks, and the last chunk may be shorter than
// chunk, so the chorus keeps its state across calls.
Output run (Chorus& chorus, const std::vector<float>& inLeft, const std::vector<float>& inRight,
            float rateHz, float depth, float level, int chunk = 512)
{
    Output out { std::vector<float> (inLeft.size()), std::vector<float> (inLeft.size()) };

    for (int start = 0; start < (int) inLeft.size(); start += chunk)
        chorus.process (inLeft.data() + start, inRight.data() + start, out.left.data() + start, out.right.data() + start,
                        std::min (chunk, (int) inLeft.size() - start), rateHz, depth, level, level);

    return out;
}
} // namespace

TEST (Chorus, WetVoiceDeviatesByRateAndDepth)
{
    juce::ScopedNoDenormals noDenormals;

    // The left voice reads x (t - d (t)) with d = ((sin (2 pi rate t) + 1) g + 6.5) ms and
    // g = (0.65 depth + 0.3) / 2 ms, so a tone of f0 comes out at f0 (1 - d'(t)).
    constexpr double f0 = 1000.0;
    struct Case { float rateHz, depth; };
    const Case cases[] = { { 0.5f, 5.0f }, { 2.0f, 10.0f }, { 5.0f, 0.0f }, { 5.0f, 10.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rateHz << " Hz, depth " << c.depth);
        // At least one second, or two LFO periods at slow rates: at 0.5 Hz that is 4 s, or 192,000
        // samples.
        const auto numSamples = (int) (sampleRate * std::max (1.0, 2.0 / c.rateHz));
        const auto inLeft = effect_test::sine (numSamples, f0, sampleRate);
        const std::vector<float> inRight ((size_t) numSamples, 0.0f);

        Chorus chorus;
        chorus.prepare (sampleRate);
        const auto out = run (chorus, inLeft, inRight, c.rateHz, c.depth, 1.0f);

        // With a silent right input the left output is (1.35 wet + dry) / 1.3 at level 1.
        std::vector<float> wet ((size_t) numSamples);

        // Inverts the stated mix to recover the wet voice: wet = (1.3 out − dry) / 1.35.
        for (size_t i = 0; i < wet.size(); ++i)
            wet[i] = (1.3f * out.left[i] - inLeft[i]) / 1.35f;

        // g is in seconds. At depth 10 it is (6.5 + 0.3) / 2 = 3.4 ms, so at 2 Hz the deviation is
        // 1000 × 0.0034 × 4π ≈ 42.7 Hz.
        const auto g = (c.depth * 0.65 + 0.3) * 0.5 / 1000.0;
        const auto omega = juce::MathConstants<double>::twoPi * c.rateHz;
        const auto deviation = f0 * g * omega;
        const auto crossings = effect_test::upwardCrossings (wet);
        double worst = 0.0, lowest = 1.0e9, highest = 0.0;

        for (size_t k = 1; k + 1 < crossings.size(); ++k)
        {
            // Skips the first 20 ms (960 samples), which exceeds the longest delay of 6.5 + 2 ×
            // 3.4 = 13.3 ms, so the delay line is full before measuring starts.
            if (crossings[k] < 0.02 * sampleRate)
                continue;

            // The gap between two upward crossings gives the instantaneous frequency, which is
            // taken to hold at their midpoint t.
            const auto measured = sampleRate / (crossings[k + 1] - crossings[k]);
            const auto t = 0.5 * (crossings[k + 1] + crossings[k]) / sampleRate;
            const auto expected = f0 * (1.0 - g * omega * std::cos (omega * t));
            worst = std::max (worst, std::abs (measured - expected));
            lowest = std::min (lowest, measured);
            highest = std::max (highest, measured);
        }

        // Half the spread of the measured frequencies must match the deviation within 5 %. Even
        // depth 0 at 5 Hz gives 1000 × 0.00015 × 10π ≈ 4.7 Hz.
        EXPECT_NEAR ((highest - lowest) * 0.5, deviation, 0.05 * deviation);
        EXPECT_LT (worst, 0.05 * deviation + 0.05);
    }
}

TEST (Chorus, LevelZeroPassesTheInputs)
{
    juce::ScopedNoDenormals noDenormals;
    const auto left = effect_test::noise ((int) sampleRate, 21);
    const auto right = effect_test::sine ((int) sampleRate, 440.0, sampleRate);

    Chorus chorus;
    chorus.prepare (sampleRate);
    // The first run at level 1 fills the delay line and LFO, so the level 0 run checks the
    // passthrough from a busy state, not a fresh one.
    run (chorus, left, right, 3.0f, 8.0f, 1.0f);
    const auto out = run (chorus, left, right, 3.0f, 8.0f, 0.0f);

    // The comparison is exact equality, not within a tolerance.
    EXPECT_EQ (out.left, left);
    EXPECT_EQ (out.right, right);
}
