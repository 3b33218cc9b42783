#include <gtest/gtest.h>

#include "effects/DelayBuffer.h"
#include "tests/EffectTestSignals.h"

TEST (DelayBuffer, StorageIsTheSmallestPowerOfTwoWithRoomForTheCubicRead)
{
    struct Case { int maxDelay; int size; };
    const Case cases[] = {
        { 0, 4 }, { 4092, 4096 }, { 4093, 8192 },
        // The stages' own lengths at 44.1, 48 and 96 kHz
        { 1764, 2048 }, { 1920, 2048 }, { 3840, 4096 },          // doubler, 40 ms
        { 2205, 4096 }, { 2400, 4096 }, { 4800, 8192 },          // chorus, 50 ms
        { 70560, 131072 }, { 76800, 131072 }, { 153600, 262144 }, // ping-pong, 1.6 s
        { 5292, 8192 }, { 5760, 8192 }, { 11520, 16384 },        // reverb predelay, 120 ms
    };

    DelayBuffer line;
    line.prepare (8);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.maxDelay);
        line.push (1.0f); // a new preparation discards what was stored
        line.prepare (c.maxDelay);
        EXPECT_EQ ((int) line.buffer.size(), c.size);
        EXPECT_EQ (line.mask, c.size - 1);
        EXPECT_EQ (line.writePos, 0);

        for (auto x : line.buffer)
            ASSERT_EQ (x, 0.0f);
    }
}

TEST (DelayBuffer, WholeDelaysReadTheStoredSampleExactly)
{
    DelayBuffer line;
    line.prepare (100);

    // More pushes than the storage holds, so the reads cross the wrap.
    const auto signal = effect_test::noise (300, 7);

    for (auto x : signal)
        line.push (x);

    const auto newest = (int) signal.size() - 1;

    for (int delay = 2; delay <= line.size() - 2; ++delay)
    {
        EXPECT_EQ (line.readCubic ((float) delay), signal[(size_t) (newest + 1 - delay)]) << delay;
        EXPECT_EQ (line.tap (delay), signal[(size_t) (newest + 1 - delay)]) << delay;
    }

    // Right after preparation a tap of 1 wraps to the last slot.
    line.prepare (100);
    line.buffer.back() = 0.25f;
    EXPECT_EQ (line.tap (1), 0.25f);
}

TEST (DelayBuffer, CubicReadFollowsASineBetweenSamples)
{
    constexpr double sampleRate = 48000.0;
    DelayBuffer line;
    line.prepare (2048);

    for (const double hz : { 100.0, 1000.0, 2000.0 })
    {
        SCOPED_TRACE (hz);
        const auto signal = effect_test::sine (4000, hz, sampleRate, 1.0f);

        for (auto x : signal)
            line.push (x);

        const auto newest = (double) signal.size() - 1.0;
        double worst = 0.0;

        for (float delay = 2.0f; delay < 1500.0f; delay += 0.37f)
        {
            const auto expected = std::sin (juce::MathConstants<double>::twoPi * hz * (newest + 1.0 - delay) / sampleRate);
            worst = std::max (worst, std::abs (line.readCubic (delay) - expected));
        }

        EXPECT_LT (worst, 1e-3);
    }

    // A straight line is reproduced exactly: halfway between two samples of a ramp.
    line.prepare (16);

    for (int i = 0; i < 10; ++i)
        line.push ((float) i);

    EXPECT_FLOAT_EQ (line.readCubic (2.5f), 7.5f); // between 8, two pushes back, and 7
}

TEST (DelayBuffer, AReadReachingPastTheStorageIsCaught)
{
    DelayBuffer line;
    line.prepare (60); // 64 samples

    effect_test::AssertionCatcher catcher;
    line.readCubic (62.9f);
    line.tap (64);
    EXPECT_EQ (catcher.count, 0);

    line.readCubic (63.0f); // its oldest neighbour would be 65 samples back
    line.tap (65);
    line.readCubic (1.0f);  // its newest neighbour would not be written yet
    EXPECT_EQ (catcher.count, 3);
}

TEST (DelayBuffer, ARunOfReadsMatchesTheReadsOneByOne)
{
    DelayBuffer line;
    line.prepare (200); // 256 samples, so the runs cross the wrap often

    const auto signal = effect_test::noise (1000, 9);
    juce::Random random (10);

    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE (round);

        for (int k = 0, pushes = random.nextInt (300); k < pushes; ++k)
            line.push (signal[(size_t) k]);

        // A slow sweep whose whole part changes inside some runs of four, and turns back
        // just above a whole number in others.
        const auto count = 1 + random.nextInt (100);
        const auto centre = 120.0f + (float) random.nextInt (20);
        std::vector<float> delays ((size_t) count), expected ((size_t) count);

        for (int n = 0; n < count; ++n)
        {
            delays[(size_t) n] = centre + 0.002f + 1.5f * (float) std::cos (0.05 * (n - count / 2)) - 1.5f;
            expected[(size_t) n] = line.readCubicAhead (delays[(size_t) n], n);
        }

        std::vector<float> out ((size_t) count);
        line.readCubicRun (delays.data(), out.data(), count);
        EXPECT_EQ (out, expected);

        line.readCubicRun (delays.data(), delays.data(), count); // in place
        EXPECT_EQ (delays, expected);
    }
}

TEST (DelayBuffer, RunsOfPushesReadsAndAllpassesMatchTheSamplesOneByOne)
{
    // Two lines fed the same signal, one sample by sample and one in runs of random lengths;
    // 64 slots, so the runs cross the wrap often. Each case reads what the one-by-one line sees
    // at its sample: a tap behind the run's pushes, a cubic read right after its own sample's
    // push, or an allpass around the line.
    const auto signal = effect_test::noise (4000, 11);

    enum class Use { tap, cubicAfterPush, allpass };
    struct Case { const char* name; Use use; int delay; };
    const Case cases[] = {
        { "tap of 1", Use::tap, 1 },
        { "tap of the whole line", Use::tap, 64 },
        { "cubic read close behind", Use::cubicAfterPush, 2 },
        { "cubic read far behind", Use::cubicAfterPush, 30 },
        { "allpass of 1", Use::allpass, 1 },
        { "allpass of 13", Use::allpass, 13 },
        { "allpass longer than a stretch", Use::allpass, 58 },
        { "allpass of the whole line (each read from the slot it then writes)", Use::allpass, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayBuffer oneByOne, inRuns;
        oneByOne.prepareStorage (64);
        inRuns.prepareStorage (64);
        juce::Random random (12);
        std::vector<float> expected, got;
        // Its whole part moves between delay and delay + 1.
        const auto delayAt = [&c] (int n) { return (float) c.delay + 0.6f + 0.5f * (float) std::sin (0.01 * n); };

        for (int start = 0; start < (int) signal.size();)
        {
            // A run may be as long as the line leaves room for behind the delay.
            const auto longest = c.use == Use::allpass ? 200 : c.use == Use::tap ? 65 - c.delay : 62 - c.delay;
            const auto count = std::min (1 + random.nextInt (longest), (int) signal.size() - start);
            const auto* x = signal.data() + start;
            std::vector<float> run (x, x + count);

            for (int n = 0; n < count; ++n)
            {
                switch (c.use)
                {
                    case Use::tap:            oneByOne.push (x[n]); expected.push_back (oneByOne.tap (c.delay)); break;
                    case Use::cubicAfterPush: oneByOne.push (x[n]); expected.push_back (oneByOne.readCubic (delayAt (start + n))); break;
                    case Use::allpass:        expected.push_back (oneByOne.allpass (x[n], c.delay, 0.6f)); break;
                }
            }

            if (c.use == Use::tap)
            {
                inRuns.pushRun (x, count);
                inRuns.readRun (c.delay + count - 1, run.data(), count);
            }
            else if (c.use == Use::cubicAfterPush)
            {
                std::vector<float> delays ((size_t) count);

                for (int n = 0; n < count; ++n)
                    delays[(size_t) n] = delayAt (start + n);

                inRuns.pushRun (x, count);
                inRuns.readCubicRun (delays.data(), run.data(), count, 1 - count);
            }
            else
            {
                inRuns.allpassRun (run.data(), count, c.delay, 0.6f);
            }

            got.insert (got.end(), run.begin(), run.end());
            start += count;
        }

        EXPECT_EQ (got, expected);
        EXPECT_EQ (inRuns.buffer, oneByOne.buffer);
        EXPECT_EQ (inRuns.writePos, oneByOne.writePos);
    }
}
