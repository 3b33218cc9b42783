#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

// Slow random drift in -1..1: a random target held for 0.25 to 1 s, smoothed by two one-poles.
// Seeded in prepare, so the same input gives the same output after every preparation.
struct DriftSource
{
    juce::Random random;
    double holdSamples = 48000.0;
    float smoothCoef = 0.001f;
    float stage1 = 0.0f;
    float value = 0.0f;
    float target = 0.0f;
    int countdown = 0;

    void prepare (double sampleRate, juce::int64 seed, float smoothHz)
    {
        random.setSeed (seed);
        holdSamples = sampleRate;
        const auto omega = juce::MathConstants<float>::twoPi * smoothHz;
        smoothCoef = 1.0f - std::exp (-omega / static_cast<float> (sampleRate));
        stage1 = value = target = 0.0f;
        countdown = 0;
    }

    // The next target and how long it holds.
    void draw() noexcept
    {
        target = random.nextFloat() * 2.0f - 1.0f;
        countdown = static_cast<int> ((random.nextDouble() * 0.75 + 0.25) * holdSamples);
    }

    float next() noexcept
    {
        if (--countdown <= 0)
            draw();

        stage1 += (target - stage1) * smoothCoef;
        value += (stage1 - value) * smoothCoef;
        return value;
    }

    // count values of next() from each of three sources, into outA, outB and outC: the three side
    // by side in the lanes of a vector, and their smoothing's state in registers, where one
    // source after another holds the chain from one value to the next, through memory, three times.
    static void nextRuns (DriftSource& a, DriftSource& b, DriftSource& c, float* outA, float* outB, float* outC, int count) noexcept
    {
        using Lanes = float __attribute__ ((vector_size (16)));
        DriftSource* sources[3] = { &a, &b, &c };
        Lanes stage { a.stage1, b.stage1, c.stage1, 0.0f }, smoothed { a.value, b.value, c.value, 0.0f };
        Lanes targets { a.target, b.target, c.target, 0.0f };
        const Lanes coef { a.smoothCoef, b.smoothCoef, c.smoothCoef, 0.0f };

        for (int n = 0; n < count;)
        {
            // The values before any source's next target are plain smoothing.
            auto steady = count - n;

            for (const auto* source : sources)
                steady = std::min (steady, std::max (0, source->countdown - 1));

            if (steady == 0)
            {
                for (int k = 0; k < 3; ++k)
                {
                    auto& source = *sources[k];

                    if (--source.countdown <= 0)
                        source.draw();

                    targets[k] = source.target;
                }

                steady = 1;
            }
            else
            {
                for (auto* source : sources)
                    source->countdown -= steady;
            }

            for (const auto end = n + steady; n < end; ++n)
            {
                stage += (targets - stage) * coef;
                smoothed += (stage - smoothed) * coef;
                outA[n] = smoothed[0];
                outB[n] = smoothed[1];
                outC[n] = smoothed[2];
            }
        }

        for (int k = 0; k < 3; ++k)
        {
            sources[k]->stage1 = stage[k];
            sources[k]->value = smoothed[k];
        }
    }
};

// Three sources stepped one value at a time, side by side: for a loop whose own work can overlap
// with the smoothing's chain from one value to the next. The same values as next() from each.
// One count runs to the soonest draw, rather than three counted down every value.
struct DriftLanes
{
    using Lanes = float __attribute__ ((vector_size (16)));

    DriftLanes (DriftSource& a, DriftSource& b, DriftSource& c) noexcept
        : sources { &a, &b, &c },
          countdown { a.countdown, b.countdown, c.countdown },
          soonest (std::min ({ a.countdown, b.countdown, c.countdown })),
          stage { a.stage1, b.stage1, c.stage1, 0.0f }, smoothed { a.value, b.value, c.value, 0.0f },
          targets { a.target, b.target, c.target, 0.0f }, coef { a.smoothCoef, b.smoothCoef, c.smoothCoef, 0.0f }
    {
    }

    Lanes next() noexcept
    {
        if (++taken >= soonest)
            draw();

        stage += (targets - stage) * coef;
        smoothed += (stage - smoothed) * coef;
        return smoothed;
    }

    // Hands the state back to the sources.
    void store() noexcept
    {
        for (int k = 0; k < 3; ++k)
        {
            sources[k]->countdown = countdown[k] - taken;
            sources[k]->stage1 = stage[k];
            sources[k]->value = smoothed[k];
        }
    }

    DriftSource* sources[3];
    int countdown[3];
    int taken = 0, soonest;
    Lanes stage, smoothed, targets;
    const Lanes coef;

private:
    // Each source's count brought up to date, and a new target where it ran out.
    void draw() noexcept
    {
        for (int k = 0; k < 3; ++k)
        {
            countdown[k] -= taken;

            if (countdown[k] <= 0)
            {
                sources[k]->draw();
                countdown[k] = sources[k]->countdown;
                targets[k] = sources[k]->target;
            }
        }

        taken = 0;
        soonest = std::min ({ countdown[0], countdown[1], countdown[2] });
    }
};
