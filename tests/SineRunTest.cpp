#include <gtest/gtest.h>

#include "effects/SineRun.h"

#include <cstring>
#include <random>
#include <vector>

namespace
{
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

TEST (SineRun, GivesTheOscillatorsFloatsAndPhaseBitForBit)
{
    // Chunks of several lengths, each taken in runs as the stages take them; the long chunks let
    // the phasors' rounding grow until the oscillator itself must stand in for many of their
    // values. A rate change between chunks restarts nothing but the increment.
    struct Case { double sampleRate, hz, startPhase; std::vector<int> chunks; int run; };
    const Case cases[] = {
        { 48000.0, 0.8, 0.0, { 128 }, 256 },
        { 48000.0, 5.0, 1.0, { 512, 32, 2048, 100, 7, 300, 1 }, 256 },
        { 44100.0, 0.5, 6.2, { 64, 33 }, 13 },
        { 96000.0, 10.0, 3.0, { 65536 }, 256 },
        { 192000.0, 0.1, 0.3, { 1000, 8192 }, 256 },
        { 22050.0, 9.5, 4.0, { 2048 }, 2048 },
        { 48000.0, 24000.0 / 64.0, 2.0, { 777 }, 100 }, // a large step: many wraps per chunk
        { 48000.0, 3.0, 0.5, { 1 << 21 }, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.hz << " Hz, run " << c.run);
        SineOscillator reference;
        SineRun run;
        reference.phase = run.phase = c.startPhase;
        const auto total = std::max (static_cast<int> (c.sampleRate * 3.0), c.chunks[0]);
        std::vector<float> values (static_cast<size_t> (c.run));
        int mismatches = 0, chunkIndex = 0;

        for (int start = 0; start < total; ++chunkIndex)
        {
            // A small rate change every few chunks.
            const auto increment = c.hz * (1.0 + 0.01 * (chunkIndex / 5 % 3)) * SineOscillator::twoPi / c.sampleRate;
            reference.setIncrement (increment);
            run.setIncrement (increment);
            reference.startChunk();
            run.startChunk();
            const auto length = std::min (c.chunks[static_cast<size_t> (chunkIndex) % c.chunks.size()], total - start);

            for (int at = 0; at < length; at += c.run)
            {
                const auto count = std::min (c.run, length - at);
                run.next (values.data(), count);

                for (int k = 0; k < count; ++k)
                    mismatches += sameBits (values[static_cast<size_t> (k)], static_cast<float> (reference.next())) ? 0 : 1;
            }

            ASSERT_TRUE (sameBits (run.phase, reference.phase)) << "after the chunk at " << start;
            start += length;
        }

        EXPECT_EQ (mismatches, 0);
    }
}

TEST (SineRun, AdvancesThePhaseAsStepByStep)
{
    // Phases across the turn and at the edges of binades and of the wrap, increments from far
    // below any rate to a large fraction of the turn.
    std::mt19937_64 random (5);
    std::uniform_real_distribution<double> anyPhase (0.0, SineOscillator::twoPi), logIncrement (-17.0, -1.0);
    std::uniform_int_distribution<int> anySteps (0, 5000);
    std::vector<double> phases { 0.0, SineOscillator::twoPi, SineOscillator::twoPi - 1.0e-9, 1.0e-300 };

    for (const auto top : { 0.25, 0.5, 1.0, 2.0, 4.0 })
        phases.insert (phases.end(), { top, std::nextafter (top, 0.0), top - 3.0e-6 });

    for (int k = 0; k < 300; ++k)
        phases.push_back (anyPhase (random));

    int failures = 0;

    for (const auto start : phases)
    {
        for (int k = 0; k < 20; ++k)
        {
            const auto increment = std::pow (2.0, logIncrement (random));
            const auto steps = anySteps (random);
            auto phase = start;

            for (int n = 0; n < steps; ++n)
            {
                phase += increment;

                if (phase > SineOscillator::twoPi)
                    phase -= SineOscillator::twoPi;
            }

            const auto advanced = SineRun::advance (start, increment, steps);

            if (! sameBits (advanced, phase) && ++failures < 5)
                ADD_FAILURE() << "from " << start << " by " << increment << " x " << steps << ": "
                              << advanced << " instead of " << phase;
        }
    }

    EXPECT_EQ (failures, 0);
}
