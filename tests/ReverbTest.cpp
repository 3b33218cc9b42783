#include <gtest/gtest.h>

#include "effects/PhaseSines.h"
#include "effects/Reverb.h"
#include "tests/EffectTestSignals.h"

#include <numeric>

namespace
{
struct Stereo { std::vector<float> left, right; };

// Runs the reverb on a copy of the signal and returns only what it added.
Stereo wet (Reverb& reverb, const Stereo& in, float decay, float mix = 1.0f, int chunk = 512)
{
    auto out = in;

    for (int start = 0; start < (int) in.left.size(); start += chunk)
        reverb.process (out.left.data() + start, out.right.data() + start,
                        std::min (chunk, (int) in.left.size() - start), decay, mix, mix);

    for (size_t i = 0; i < out.left.size(); ++i)
    {
        out.left[i] -= in.left[i];
        out.right[i] -= in.right[i];
    }

    return out;
}

int firstNonZero (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return (int) i;

    return -1;
}
} // namespace

TEST (Reverb, FirstReflectionsArriveBehindThePredelay)
{
    juce::ScopedNoDenormals noDenormals;

    // 20 ms of predelay plus 7.1 ms (left) or 9.7 ms (right), each truncated to whole samples,
    // less one because the predelay is written before its taps are read.
    struct Case { double sampleRate; int left, right; };
    const Case cases[] = { { 48000.0, 1299, 1424 }, { 44100.0, 1194, 1308 }, { 96000.0, 2600, 2850 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        Reverb reverb;
        reverb.prepare (c.sampleRate);

        Stereo in { std::vector<float> ((size_t) c.sampleRate / 10), std::vector<float> ((size_t) c.sampleRate / 10) };
        in.left[0] = in.right[0] = 1.0f;
        const auto out = wet (reverb, in, 4.0f);

        EXPECT_EQ (firstNonZero (out.left), c.left);
        EXPECT_EQ (firstNonZero (out.right), c.right);
    }
}

TEST (Reverb, DecayTimeFollowsTheKnob)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;

    // T60 = (decay / 10)^1.6 x 6.4 + 0.6 seconds. Measured on the tail of a noise burst in a band
    // around 300 Hz, far below the 4.8 kHz damping.
    double previous = 0.0;

    for (const float decay : { 0.0f, 4.0f, 10.0f })
    {
        SCOPED_TRACE (decay);
        const auto t60 = std::pow (decay / 10.0, 1.6) * 6.4 + 0.6;
        const auto burst = (int) (0.5 * sampleRate);
        const auto length = burst + (int) (t60 * 0.8 * sampleRate);

        Stereo in { effect_test::noise (length, 31, 0.5f), {} };
        std::fill (in.left.begin() + burst, in.left.end(), 0.0f);
        in.right = in.left;

        Reverb reverb;
        reverb.prepare (sampleRate);
        auto out = wet (reverb, in, decay);

        juce::dsp::IIR::Filter<float> band (juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, 300.0, 1.0));

        for (auto& x : out.left)
            x = band.processSample (x);

        // Level in 20 ms windows, then a straight line through it from 0.1 s after the burst
        // over 0.6 T60 (36 dB).
        const auto window = (int) (0.02 * sampleRate);
        std::vector<double> t, db;

        for (int start = burst + (int) (0.1 * sampleRate); start + window < burst + (int) ((0.1 + 0.6 * t60) * sampleRate); start += window)
        {
            t.push_back ((start + window / 2) / sampleRate);
            db.push_back (effect_test::toDb (effect_test::rms (out.left.data() + start, window)));
        }

        const auto n = (double) t.size();
        const auto meanT = std::accumulate (t.begin(), t.end(), 0.0) / n;
        const auto meanDb = std::accumulate (db.begin(), db.end(), 0.0) / n;
        double covariance = 0.0, variance = 0.0;

        for (size_t i = 0; i < t.size(); ++i)
        {
            covariance += (t[i] - meanT) * (db[i] - meanDb);
            variance += (t[i] - meanT) * (t[i] - meanT);
        }

        const auto measured = -60.0 / (covariance / variance);
        EXPECT_NEAR (measured, t60, 0.1 * t60);
        EXPECT_GT (measured, previous);
        previous = measured;
    }
}

TEST (Reverb, StaysBoundedUnderLoudNoiseAtTheLongestDecay)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;

    Reverb reverb;
    reverb.prepare (sampleRate);
    juce::Random random (41);
    std::vector<float> left (512), right (512);
    float largest = 0.0f;

    for (int block = 0; block < (int) (60.0 * sampleRate) / 512; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            left[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            right[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
        }

        reverb.process (left.data(), right.data(), 512, 10.0f, 1.0f, 1.0f);

        for (int i = 0; i < 512; ++i)
        {
            ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i])) << block;
            largest = std::max ({ largest, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });
        }
    }

    EXPECT_LT (largest, 8.0f);
}

TEST (Reverb, MixZeroLeavesTheInputWhileTheRoomRings)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;
    const Stereo in { effect_test::noise (24000, 51), effect_test::noise (24000, 52) };

    Reverb reverb;
    reverb.prepare (sampleRate);
    auto out = wet (reverb, in, 6.0f, 0.0f);

    for (size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], 0.0f);
        ASSERT_EQ (out.right[i], 0.0f);
    }

    // The network kept running: switched on during silence, the tail is already there.
    const Stereo quiet { std::vector<float> (4800), std::vector<float> (4800) };
    out = wet (reverb, quiet, 6.0f, 1.0f);
    EXPECT_GT (effect_test::rms (out.left.data(), 4800), 0.01);
    EXPECT_NE (out.left, out.right);
}

// The line modulations restart from their exact phases at every chunk and step a whole run at
// a time inside one; the network works four samples at a time from each run's start. However
// a host cuts the signal, the room must be the same one, to float rounding: a line's delay is a
// float near 2000 samples, so a rounding in its modulation can move a read by 1.2e-4 of a
// sample, and the network carries that round for seconds (a few 1e-4 of the wet level on
// loud white noise). A modulation gone wrong moves reads by whole samples.
TEST (Reverb, ChunkingChangesNothingButRounding)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;
    const Stereo in { effect_test::noise (240000, 55, 0.5f), effect_test::noise (240000, 56, 0.5f) };

    Reverb reference;
    reference.prepare (sampleRate);
    const auto expected = wet (reference, in, 8.0f, 1.0f, 128);
    const auto scale = effect_test::rms (expected.left.data(), (int) expected.left.size());
    ASSERT_GT (scale, 0.01);

    for (const int chunk : { 1, 3, 37, 256, 257, 4096, 48000 })
    {
        SCOPED_TRACE (chunk);
        Reverb reverb;
        reverb.prepare (sampleRate);
        const auto out = wet (reverb, in, 8.0f, 1.0f, chunk);
        double worst = 0.0;

        for (size_t i = 0; i < in.left.size(); ++i)
            worst = std::max ({ worst, (double) std::abs (out.left[i] - expected.left[i]), (double) std::abs (out.right[i] - expected.right[i]) });

        EXPECT_LT (worst, 1.0e-3 * scale) << worst / scale;
    }
}

// The line modulations' sine and cosine at each chunk's start: within an ulp of the library's
// over the whole turn, through each quarter's edges (where the swap and the signs change) and
// at both ends of the range.
TEST (Reverb, PhaseSinesFollowTheLibraryOverTheWholeTurn)
{
    constexpr double pi = juce::MathConstants<double>::pi;
    std::vector<double> phases { 0.0, 2.0 * pi, std::nextafter (2.0 * pi, 0.0), 1.0e-300, 0.7, 4.9 };

    for (int quarter = 1; quarter <= 4; ++quarter)
        for (const double offset : { -1.0e-9, 0.0, 1.0e-9 })
            for (const double eighth : { -0.25, 0.25 })
                phases.push_back (std::clamp (quarter * 0.5 * pi + eighth * pi + offset, 0.0, 2.0 * pi));

    for (int k = 0; k < 4000; ++k)
        phases.push_back (2.0 * pi * (k + 0.37) / 4000.0);

    while (phases.size() % 4 != 0)
        phases.push_back (3.0);

    for (size_t k = 0; k < phases.size(); k += 4)
    {
        double sine[4], cosine[4];
        PhaseSines::of (phases.data() + k, sine, cosine);

        for (size_t j = 0; j < 4; ++j)
        {
            const auto phase = phases[k + j];
            // An ulp of the result, or of 1 near the zeros (where the phase's own rounding dominates).
            ASSERT_NEAR (sine[j], std::sin (phase), 1.2e-16) << phase;
            ASSERT_NEAR (cosine[j], std::cos (phase), 1.2e-16) << phase;
        }
    }
}
