#include <gtest/gtest.h>
#include <algorithm>
#include <limits>

#include "effects/Doubler.h"
#include "effects/DriftSource.h"
#include "processor/Avx2Target.h"
#include "tests/EffectTestSignals.h"

namespace
{
constexpr double sampleRate = 48000.0;

struct Output { std::vector<float> left, right; };

Output run (Doubler& doubler, const std::vector<float>& in, float width, float mix, int chunk = 512)
{
    Output out { std::vector<float> (in.size()), std::vector<float> (in.size()) };

    for (int start = 0; start < (int) in.size(); start += chunk)
        doubler.process (in.data() + start, out.left.data() + start, out.right.data() + start,
                         std::min (chunk, (int) in.size() - start), width, mix, mix);

    return out;
}
} // namespace

TEST (Doubler, MixZeroHandsTheInputToBothSidesUnchanged)
{
    juce::ScopedNoDenormals noDenormals;
    const auto in = effect_test::noise ((int) sampleRate, 11, 0.9f);

    Doubler doubler;
    doubler.prepare (sampleRate);
    run (doubler, in, 1.0f, 1.0f); // states full of signal
    const auto out = run (doubler, in, 0.85f, 0.0f);

    EXPECT_EQ (out.left, in);
    EXPECT_EQ (out.right, in);
}

TEST (Doubler, WidthSpreadsTheTakes)
{
    juce::ScopedNoDenormals noDenormals;
    const auto in = effect_test::noise ((int) sampleRate * 2, 12, 0.5f);

    // Width 0 puts both takes in the centre: identical channels.
    {
        Doubler doubler;
        doubler.prepare (sampleRate);
        const auto out = run (doubler, in, 0.0f, 1.0f);
        EXPECT_EQ (out.left, out.right);
        EXPECT_GT (effect_test::rms (out.left.data(), (int) in.size()), 0.3);
    }

    // Fully wide: take A on one side, the drifting delayed take B on the other, so white noise
    // (almost all of it above the 130 Hz crossover) comes out nearly uncorrelated.
    {
        Doubler doubler;
        doubler.prepare (sampleRate);
        const auto out = run (doubler, in, 1.0f, 1.0f);
        EXPECT_LT (std::abs (effect_test::correlation (out.left, out.right)), 0.35);
    }
}

TEST (Doubler, EveryPreparationGivesTheSameTakes)
{
    juce::ScopedNoDenormals noDenormals;
    const auto in = effect_test::noise ((int) sampleRate * 3, 13, 0.5f);

    Doubler first;
    first.prepare (sampleRate);
    const auto expected = run (first, in, 0.7f, 1.0f);

    // The same instance after other signal and a new preparation, and a second instance: the
    // drifts are seeded, so the output is a fixed function of the input.
    run (first, effect_test::noise (10000, 14), 0.2f, 1.0f);
    first.prepare (sampleRate);
    const auto again = run (first, in, 0.7f, 1.0f, 100);

    Doubler second;
    second.prepare (sampleRate);
    const auto other = run (second, in, 0.7f, 1.0f, 333);

    EXPECT_EQ (again.left, expected.left);
    EXPECT_EQ (again.right, expected.right);
    EXPECT_EQ (other.left, expected.left);
    EXPECT_EQ (other.right, expected.right);
}

TEST (Doubler, LowsStayMonoAndDry)
{
    juce::ScopedNoDenormals noDenormals;

    // A 50 Hz tone sits under the 130 Hz crossover: both sides carry it, identical and at
    // about its own level, however wide the setting.
    const auto in = effect_test::sine ((int) sampleRate * 2, 50.0, sampleRate, 0.5f);
    Doubler doubler;
    doubler.prepare (sampleRate);
    const auto out = run (doubler, in, 1.0f, 1.0f);

    const auto tail = (int) sampleRate;
    double worstDifference = 0.0;

    for (int i = tail; i < (int) in.size(); ++i)
        worstDifference = std::max (worstDifference, (double) std::abs (out.left[(size_t) i] - out.right[(size_t) i]));

    EXPECT_LT (worstDifference, 0.05);
    EXPECT_NEAR (effect_test::rms (out.left.data() + tail, tail) / effect_test::rms (in.data() + tail, tail), 1.0, 0.15);
}

struct DoublerTestAccess
{
    static int& silentSamples (Doubler& d) { return d.silentSamples; }
};

TEST (Doubler, ALongSilenceHoldsItsCountAtTheLimit)
{
    // 2^31 silent samples are 12.4 hours at 48 kHz with the gate closed: the count must stop
    // rather than overflow, and the stage must still end in exact silence.
    Doubler doubler;
    doubler.prepare (sampleRate);
    auto& count = DoublerTestAccess::silentSamples (doubler);
    count = std::numeric_limits<int>::max() - 100;

    const auto out = run (doubler, std::vector<float> (1000, 0.0f), 0.8f, 1.0f);

    EXPECT_GE (count, static_cast<int> (sampleRate));
    EXPECT_EQ (*std::max_element (out.left.begin(), out.left.end()), 0.0f);
}

// The doubler draws its three drifts in runs, side by side, or one value at a time, side by
// side; each must be the same sequence, targets and hold times included, as drawing it value by
// value. Runs of every length, cut anywhere across the holds (length 0: one value at a time).
TEST (Doubler, DriftRunsMatchTheDriftsValueByValue)
{
    const int runLengths[] = { 0, 1, 3, 128, 4097 };

    for (const auto runLength : runLengths)
    {
        SCOPED_TRACE (runLength);
        DriftSource plain[3], inRuns[3];
        const float smoothHz[3] = { 0.4f, 0.6f, 0.8f };

        for (int k = 0; k < 3; ++k)
        {
            plain[k].prepare (sampleRate, 1234 + 1000 * k, smoothHz[k]);
            inRuns[k].prepare (sampleRate, 1234 + 1000 * k, smoothHz[k]);
        }

        std::vector<float> runs[3];

        for (auto& r : runs)
            r.resize (10 * (size_t) sampleRate);

        if (runLength == 0)
        {
            // Stepped in stretches, handed back to the sources between them as the doubler does.
            for (size_t start = 0; start < runs[0].size(); start += 1000)
            {
                DriftLanes lanes (inRuns[0], inRuns[1], inRuns[2]);

                for (auto i = start; i < std::min (start + 1000, runs[0].size()); ++i)
                {
                    const auto v = lanes.next();

                    for (int k = 0; k < 3; ++k)
                        runs[k][i] = v[k];
                }

                lanes.store();
            }
        }

        for (int start = 0; runLength > 0 && start < (int) runs[0].size(); start += runLength)
            DriftSource::nextRuns (inRuns[0], inRuns[1], inRuns[2], runs[0].data() + start, runs[1].data() + start,
                                   runs[2].data() + start, std::min (runLength, (int) runs[0].size() - start));

        for (int k = 0; k < 3; ++k)
            for (size_t i = 0; i < runs[k].size(); ++i)
                ASSERT_EQ (runs[k][i], plain[k].next()) << "drift " << k << ", value " << i;
    }
}

// The host's chunk sizes move where the doubler's runs of samples start; the reset after a
// second of silence falls at the same sample wherever that is, at the start of a run or inside
// one. Neither may change a sample, in either build.
TEST (Doubler, ChunkSizesAndTheSilenceResetLeaveTheSoundAsItIs)
{
    juce::ScopedNoDenormals noDenormals;
    auto in = effect_test::noise (96000, 31, 0.7f);
    std::fill (in.begin() + 24000, in.begin() + 84000, 0.0f);

    for (const auto avx2 : { false, true })
    {
        if (avx2 && ! hasAvx2AndFma())
            continue;

        SCOPED_TRACE (avx2 ? "AVX2 build" : "baseline build");
        const auto heard = [&] (int chunk)
        {
            Doubler doubler;
            doubler.setAvx2 (avx2);
            doubler.prepare (sampleRate);
            return run (doubler, in, 0.8f, 1.0f, chunk);
        };

        const auto reference = heard (512);

        for (const auto chunk : { 1, 7, 333 })
        {
            SCOPED_TRACE (chunk);
            const auto out = heard (chunk);
            EXPECT_TRUE (out.left == reference.left);
            EXPECT_TRUE (out.right == reference.right);
        }

        EXPECT_TRUE (std::all_of (reference.left.begin() + 72001, reference.left.begin() + 84000, [] (float x) { return x == 0.0f; }));
    }
}
