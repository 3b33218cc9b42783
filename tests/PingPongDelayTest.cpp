#include <gtest/gtest.h>

#include "effects/PingPongDelay.h"
#include "tests/EffectTestSignals.h"

#include <complex>

namespace
{
struct Stereo { std::vector<float> left, right; };

// Runs the delay on a copy of the signal and returns only what it added (the echoes).
Stereo echoes (PingPongDelay& delay, const Stereo& in, float timeMs, float feedback, float mix = 1.0f, int chunk = 512)
{
    auto out = in;

    for (int start = 0; start < (int) in.left.size(); start += chunk)
        delay.process (out.left.data() + start, out.right.data() + start,
                       std::min (chunk, (int) in.left.size() - start), timeMs, feedback, mix, mix);

    for (size_t i = 0; i < out.left.size(); ++i)
    {
        out.left[i] -= in.left[i];
        out.right[i] -= in.right[i];
    }

    return out;
}

Stereo silence (int numSamples) { return { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) }; }

// Centre of gravity of x over [from, to): where an interpolated impulse sits, to a fraction of a sample.
double signedCentroid (const std::vector<float>& x, int from, int to)
{
    double weighted = 0.0, total = 0.0;

    for (int i = from; i < to; ++i)
    {
        weighted += i * (double) x[(size_t) i];
        total += x[(size_t) i];
    }

    return weighted / total;
}

// The first sample of [from, to) above a thousandth of the largest one.
int onset (const std::vector<float>& x, int from, int to)
{
    float largest = 0.0f;

    for (int i = from; i < to; ++i)
        largest = std::max (largest, std::abs (x[(size_t) i]));

    for (int i = from; i < to; ++i)
        if (std::abs (x[(size_t) i]) > 1.0e-3f * largest)
            return i;

    return to;
}

double energy (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;

    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];

    return sum;
}
} // namespace

TEST (PingPongDelay, EchoesArriveOnTimeAndAlternateSides)
{
    juce::ScopedNoDenormals noDenormals;

    struct Case { double sampleRate; float timeMs; };
    const Case cases[] = { { 44100.0, 400.0f }, { 48000.0, 250.0f }, { 96000.0, 60.0f }, { 48000.0, 1500.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.timeMs << " ms");
        PingPongDelay delay;
        delay.prepare (c.sampleRate);

        // Let the glide from the prepared 400 ms finish, then send an impulse on the left only.
        const auto settle = (int) (0.3 * c.sampleRate);
        const auto period = c.timeMs / 1000.0 * c.sampleRate;
        auto in = silence (settle + (int) (4.5 * period) + 64);
        in.left[(size_t) settle] = 1.0f;
        const auto out = echoes (delay, in, c.timeMs, 0.6f);

        // The line is read at the set delay plus a 0.15 ms wobble at 0.5 Hz that starts at
        // phase 0 on preparation: echo k sits where n - settle = k x delay + wobble (n).
        const auto samplesPerMs = (float) (c.sampleRate / 1000.0);
        const double delaySamples = samplesPerMs * c.timeMs;
        const auto wobble = samplesPerMs * 0.15;
        double previous = settle;

        for (int k = 1; k <= 4; ++k)
        {
            SCOPED_TRACE (k);
            double expected = previous + delaySamples;

            for (int iteration = 0; iteration < 20; ++iteration)
                expected = previous + delaySamples + wobble * std::sin (juce::MathConstants<double>::pi * expected / c.sampleRate);

            const auto& side = (k % 2 == 1) ? out.left : out.right;
            const auto& other = (k % 2 == 1) ? out.right : out.left;
            const auto from = (int) expected - 32, to = (int) expected + 32;

            if (k == 1)
            {
                // The plain cubic read of the impulse: its weights sum to 1 and their centre is
                // the read position.
                EXPECT_NEAR (signedCentroid (side, from, to), expected, 0.02);
            }
            else
            {
                // Later repeats pass the feedback filters, which smear them later but cannot
                // start them early; each cubic read reaches at most 2 samples ahead.
                const auto start = onset (side, from, to);
                EXPECT_GT (start, expected - 2.0 * k);
                EXPECT_LE (start, expected);
            }

            EXPECT_GT (energy (side, from, to), 1.0e-4);
            EXPECT_LT (energy (other, from, to), 1.0e-9 * energy (side, from, to));
            previous = expected;
        }

        // Nothing before the first echo.
        EXPECT_EQ (energy (out.left, 0, (int) (settle + delaySamples) - 8), energy (out.left, 0, settle));
    }
}

TEST (PingPongDelay, EachRepeatFallsByTheFeedbackAndTheFilters)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;
    constexpr float timeMs = 400.0f;
    const auto period = (int) (sampleRate * timeMs / 1000.0);

    // One-pole low-pass at 4.2 kHz followed by the 140 Hz high-pass (the input minus a one-pole
    // low-pass): the gain one repeat gets at frequency hz, besides the feedback.
    const auto filterGain = [&] (double hz)
    {
        const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / sampleRate);
        const auto lowPass = [&] (double cutoff)
        {
            const auto c = std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate);
            return (1.0 - c) / (1.0 - c * z);
        };
        return std::abs (lowPass (4200.0) * (1.0 - lowPass (140.0)));
    };

    struct Case { float feedback; double hz; };
    const Case cases[] = { { 0.9f, 1000.0 }, { 0.5f, 200.0 }, { 0.3f, 6000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "feedback " << c.feedback << ", " << c.hz << " Hz");
        PingPongDelay delay;
        delay.prepare (sampleRate);

        // A 100 ms tone burst on both inputs; measure each echo in its steady middle part.
        const auto burst = effect_test::sine (period / 4, c.hz, sampleRate);
        auto in = silence (period * 5);
        std::copy (burst.begin(), burst.end(), in.left.begin());
        std::copy (burst.begin(), burst.end(), in.right.begin());
        const auto out = echoes (delay, in, timeMs, c.feedback);

        const auto echoLevel = [&] (int k)
        {
            const auto& side = (k % 2 == 1) ? out.left : out.right;
            return effect_test::rms (side.data() + k * period + period / 16, period / 8);
        };

        const auto expectedRatio = c.feedback * filterGain (c.hz);
        EXPECT_NEAR (echoLevel (1), effect_test::rms (burst.data() + period / 16, period / 8), 0.01);

        for (int k = 1; k <= 3; ++k)
            EXPECT_NEAR (echoLevel (k + 1) / echoLevel (k), expectedRatio, 0.02 * expectedRatio) << k;
    }
}

TEST (PingPongDelay, TimeGlidesOverAQuarterSecond)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;
    constexpr double f0 = 500.0;

    // A steady tone with feedback 0, so the left output is the tone plus one echo read through
    // the delay. At 0.5 s the time changes from 400 to 200 ms: while the delay shrinks by 0.8
    // samples per sample the echo reads 1.8 times faster, and it does so for exactly 0.25 s.
    PingPongDelay delay;
    delay.prepare (sampleRate);
    const auto tone = effect_test::sine ((int) sampleRate * 2, f0, sampleRate);
    auto left = tone, right = tone;
    const auto changeAt = (int) sampleRate / 2;

    for (int start = 0; start < (int) tone.size(); start += 64)
        delay.process (left.data() + start, right.data() + start, 64, start < changeAt ? 400.0f : 200.0f, 0.0f, 1.0f, 1.0f);

    std::vector<float> echo (tone.size());

    for (size_t i = 0; i < echo.size(); ++i)
        echo[i] = left[i] - tone[i];

    const auto crossings = effect_test::upwardCrossings (echo);
    const auto frequencyAfter = [&] (size_t k) { return sampleRate / (crossings[k + 1] - crossings[k]); };
    double glideStart = -1.0, glideEnd = -1.0;

    for (size_t k = 0; k + 1 < crossings.size(); ++k)
    {
        if (crossings[k] < 0.45 * sampleRate)
            continue;

        const auto fast = frequencyAfter (k) > 1.4 * f0;

        if (glideStart < 0.0 && fast)
            glideStart = crossings[k];
        else if (glideStart >= 0.0 && glideEnd < 0.0 && ! fast)
            glideEnd = crossings[k];
    }

    EXPECT_NEAR (glideStart / sampleRate, 0.5, 0.003);
    EXPECT_NEAR ((glideEnd - glideStart) / sampleRate, 0.25, 0.004);

    // A steady 1.8 f0 inside the glide, f0 again after it.
    const auto margin = 2.0 * sampleRate / f0;

    for (size_t k = 0; k + 1 < crossings.size(); ++k)
    {
        const auto expected = crossings[k] > glideStart + margin && crossings[k + 1] < glideEnd - margin ? 1.8 * f0
                            : crossings[k] > glideEnd + margin ? f0
                            : 0.0;

        if (expected > 0.0)
        {
            EXPECT_NEAR (frequencyAfter (k), expected, 0.01 * f0) << crossings[k] / sampleRate;
        }
    }
}
