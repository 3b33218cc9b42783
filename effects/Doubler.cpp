#include "effects/Doubler.h"

#include "effects/ChunkRamp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

void Doubler::prepare (double sampleRate)
{
    samplesPerMs = static_cast<float> (sampleRate / 1000.0);

    delayLine.prepare (static_cast<int> (sampleRate * 0.04));

    const double allpassHz[4] = { 180.0, 650.0, 1900.0, 5200.0 };

    for (int k = 0; k < 4; ++k)
    {
        const auto f = std::min (0.45 * sampleRate, allpassHz[k]);
        const auto w = std::tan (f * juce::MathConstants<double>::pi / sampleRate);
        allpassCoef[k] = static_cast<float> ((w - 1.0) / (w + 1.0));
        allpassX1[k] = allpassY1[k] = 0.0f;
    }

    const float diffuserMs[4] = { 0.31f, 0.53f, 0.79f, 1.13f };

    for (int k = 0; k < 4; ++k)
    {
        diffuserLength[k] = std::max (1, static_cast<int> (std::round (diffuserMs[k] * samplesPerMs)));
        diffusers[k].prepareStorage (diffuserLength[k]);
    }

    delayDrift.prepare (sampleRate, 1234, 0.4f);
    toneDrift.prepare (sampleRate, 5678, 0.6f);
    levelDrift.prepare (sampleRate, 9012, 0.8f);

    toneLowPass = 0.0f;
    toneCoef = 1.0f - std::exp (-(juce::MathConstants<float>::twoPi * 1500.0f) / static_cast<float> (sampleRate));

    // Both filters are the topology-preserving state-variable form, worked out here sample by
    // sample with their states in locals; the coefficients as that form derives them.
    const auto coefficients = [sampleRate] (float hz, float r2, float& g, float& h)
    {
        hz = std::min (hz, static_cast<float> (0.45 * sampleRate)); // a cutoff at or above Nyquist is unstable
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * hz / sampleRate));
        h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
    };

    crossoverR2 = static_cast<float> (std::sqrt (2.0));
    coefficients (130.0f, crossoverR2, crossoverG, crossoverH);
    std::fill (std::begin (crossoverState), std::end (crossoverState), Lanes {});

    sideR2 = static_cast<float> (1.0 / static_cast<float> (1.0 / std::sqrt (2.0)));
    coefficients (2500.0f, sideR2, sideG, sideH);
    sideState[0] = sideState[1] = 0.0f;

    crossoverSteps = StateSteps::of (crossoverG, crossoverH, crossoverR2 + crossoverG);
    sideSteps = StateSteps::of (sideG, sideH, sideR2 + sideG);

    // A run of samples is pushed before its reads: the longest delay (12 + 1.2 ms) plus the run
    // must stay inside the line.
    const auto longestDelay = static_cast<int> (samplesPerMs * 13.2f) + 1;
    runLength = std::clamp (delayLine.size() - 3 - longestDelay, 1, maxRun);

    DriftSource::nextRuns (delayDrift, toneDrift, levelDrift, driftsAhead[0], driftsAhead[1], driftsAhead[2], runLength);
    aheadStart = 0;

    widthState = -1.0f;
    placedWidth = -1.0f;
    silentSamples = 0;
    silenceResetSamples = std::max (1, static_cast<int> (sampleRate));
}

// s1 + 2 g yH and s2 + 2 g yB with the high and band outputs yH = h (v - damping s1 - s2) and
// yB = g yH + s1 written out, the products of the float coefficients worked out in double.
Doubler::StateSteps Doubler::StateSteps::of (float g, float h, float damping) noexcept
{
    const auto a = 2.0 * g * h, f = 2.0 * g * g * h;
    return { static_cast<float> (a), static_cast<float> (a * damping),
             static_cast<float> (2.0 * g - f * damping), static_cast<float> (f),
             static_cast<float> (1.0 - a * damping), static_cast<float> (1.0 - f) };
}

void Doubler::process (const float* input, float* outLeft, float* outRight, int numSamples,
                       float width, float mixStart, float mixEnd)
{
   #if QUELLAR_AVX2_TARGET
    if (usesAvx2())
        return processAvx2 (input, outLeft, outRight, numSamples, width, mixStart, mixEnd);
   #endif
    processSamples<false> (input, outLeft, outRight, numSamples, width, mixStart, mixEnd);
}

#if QUELLAR_AVX2_TARGET
QUELLAR_AVX2_FLATTEN void Doubler::processAvx2 (const float* input, float* outLeft,
                                                float* outRight, int numSamples, float width, float mixStart, float mixEnd)
{
    processSamples<true> (input, outLeft, outRight, numSamples, width, mixStart, mixEnd);
}
#endif

// out = (high * 1.175 + low - x) * mix + x, each sample's operations in the order the
// crossover's loop would take them, so that the sums are the same.
QUELLAR_ALWAYS_INLINE void Doubler::writeOutputs (const Lanes* lowAndHighs, const float* x, float* outLeft,
                                                  float* outRight, int count, const ChunkRamp& mix, int start) noexcept
{
    using Ints = int __attribute__ ((vector_size (16)));
    const Lanes lift { 1.175f, 1.175f, 1.175f, 1.175f };
    int n = 0;

    for (; n + 4 <= count; n += 4)
    {
        // A transpose: { low, left, right, - } for four samples into a vector of each.
        const auto* v = lowAndHighs + n;
        const auto front = __builtin_shuffle (v[0], v[1], Ints { 0, 4, 1, 5 });
        const auto back = __builtin_shuffle (v[2], v[3], Ints { 0, 4, 1, 5 });
        const auto rightsFront = __builtin_shuffle (v[0], v[1], Ints { 2, 6, 3, 7 });
        const auto rightsBack = __builtin_shuffle (v[2], v[3], Ints { 2, 6, 3, 7 });
        const auto low = __builtin_shuffle (front, back, Ints { 0, 1, 4, 5 });
        const auto left = __builtin_shuffle (front, back, Ints { 2, 3, 6, 7 });
        const auto right = __builtin_shuffle (rightsFront, rightsBack, Ints { 0, 1, 4, 5 });

        const auto m = mix.four (start + n);
        Lanes dry;
        std::memcpy (&dry, x + n, sizeof dry);
        const auto l = (left * lift + low - dry) * m + dry;
        const auto r = (right * lift + low - dry) * m + dry;
        std::memcpy (outLeft + n, &l, sizeof l);
        std::memcpy (outRight + n, &r, sizeof r);
    }

    for (; n < count; ++n)
    {
        const auto xn = x[n], lowX = lowAndHighs[n][0], m = mix (start + n);
        outLeft[n] = (lowAndHighs[n][1] * 1.175f + lowX - xn) * m + xn;
        outRight[n] = (lowAndHighs[n][2] * 1.175f + lowX - xn) * m + xn;
    }
}

template <bool avx2Form>
QUELLAR_ALWAYS_INLINE void Doubler::processSamples (const float* input, float* outLeft,
                                                    float* outRight, int numSamples,
                       float width, float mixStart, float mixEnd)
{
    if (widthState < 0.0f)
        widthState = width;

    if (numSamples < 1)
        return;

    const auto gainA = 0.8709636f;
    const auto gainB = 1.1481537f;
    const auto baseDelay = samplesPerMs * 12.0f;
    const auto msInSamples = samplesPerMs;
    const ChunkRamp mix (mixStart, mixEnd, numSamples);

    // At rest (mix 0 all through the chunk) every state runs on exactly as when heard, and the
    // outputs are the input.
    const auto heard = mixStart != 0.0f || mixEnd != 0.0f;

    // The running state in locals, written back at the end: the output stores could otherwise
    // alias it, and every sample would reload it from memory.
    DriftLanes drifts (delayDrift, toneDrift, levelDrift);
    auto currentWidth = widthState, toneState = toneLowPass;
    const auto toneSmoothing = toneCoef;
    auto silent = silentSamples;
    float coef[4], x1[4], y1[4];

    for (int k = 0; k < 4; ++k)
    {
        coef[k] = allpassCoef[k];
        x1[k] = allpassX1[k];
        y1[k] = allpassY1[k];
    }

    const auto sideHScale = sideH, sideDamping = sideG + sideR2;
    const auto sideStep = sideSteps;

    const auto broadcast = [] (float v) { return Lanes { v, v, v, v }; };
    const auto g = broadcast (crossoverG), r2 = broadcast (crossoverR2), h = broadcast (crossoverH);
    const auto damping = broadcast (crossoverR2 + crossoverG);
    const auto stepA = broadcast (crossoverSteps.a), stepB = broadcast (crossoverSteps.b);
    const auto stepE = broadcast (crossoverSteps.e), stepF = broadcast (crossoverSteps.f);
    const auto keepB = broadcast (crossoverSteps.keepB), keepF = broadcast (crossoverSteps.keepF);

    // The first stage with the side's high-pass in lane 3.
    const auto withSide = [] (float crossoverValue, float sideValue)
    {
        return Lanes { crossoverValue, crossoverValue, crossoverValue, sideValue };
    };
    const auto damping1 = withSide (crossoverR2 + crossoverG, sideG + sideR2);
    const auto h1 = withSide (crossoverH, sideH), g1 = withSide (crossoverG, sideG);
    struct { Lanes a, b, e, f, keepB, keepF; } const steps1 {
        withSide (crossoverSteps.a, sideSteps.a), withSide (crossoverSteps.b, sideSteps.b),
        withSide (crossoverSteps.e, sideSteps.e), withSide (crossoverSteps.f, sideSteps.f),
        withSide (crossoverSteps.keepB, sideSteps.keepB), withSide (crossoverSteps.keepF, sideSteps.keepF) };
    auto s1 = crossoverState[0], s2 = crossoverState[1], s3 = crossoverState[2], s4 = crossoverState[3];
    s1[3] = sideState[0];
    s2[3] = sideState[1];

    // The placement gains, recomputed only while the width glides.
    auto placedAt = placedWidth;
    auto cosP = placement[0], sinP = placement[1], cosQ = placement[2], sinQ = placement[3];

    float takeA[maxRun], takeB[maxRun], delays[maxRun];
    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto count = std::min (runLength, numSamples - start);
        const auto* x = input + start;
        const auto* delayDrifts = driftsAhead[0] + aheadStart;
        const auto* toneDrifts = driftsAhead[1] + aheadStart;
        const auto* levelDrifts = driftsAhead[2] + aheadStart;
        float* laterDrifts[3] = { driftsAhead[0] + aheadStart + runLength, driftsAhead[1] + aheadStart + runLength,
                                  driftsAhead[2] + aheadStart + runLength };

        // Take B: the drifting delay, each read right after its own sample's push, then the
        // four diffusers.
        for (int n = 0; n < count; ++n)
            delays[n] = std::max (2.0f, delayDrifts[n] * 1.2f * msInSamples + baseDelay);

        delayLine.pushRun (x, count);
        delayLine.readCubicRun (delays, takeB, count, 1 - count);

        for (int k = 0; k < 4; ++k)
            diffusers[k].allpassRun (takeB, count, diffuserLength[k], 0.39f);

        // Take A (four first-order allpasses) and take B's drifting tone tilt and level, side by
        // side: two chains from sample to sample that the processor overlaps.
        // At 130 Hz the crossover's rounding can keep a residue far below hearing circulating
        // for ever. Once the input has been exactly silent for a second, everything else in the
        // stage is exactly zero too; clearing the filters then makes the output exact silence,
        // at a point that does not depend on the block size. It happens at most once in a run.
        // The count stops past the reset point: hours of silence must not overflow it.
        auto resetAt = -1;

        for (int n = 0; n < count; ++n)
        {
            auto a = x[n];

            for (int k = 0; k < 4; ++k)
            {
                const auto y = coef[k] * a + x1[k] - coef[k] * y1[k];
                x1[k] = a;
                y1[k] = y;
                a = y;
            }

            takeA[n] = a * gainA;

            auto b = takeB[n];
            toneState = toneState + (b - toneState) * toneSmoothing;
            const auto tilt = toneDrifts[n] * 0.18f * 0.5f;
            b = (b - toneState) * (1.0f + tilt) + (1.0f - tilt) * toneState;
            takeB[n] = (levelDrifts[n] * 0.12f * 0.5f + 1.0f) * b * gainB;

            silent = x[n] == 0.0f ? (silent > silenceResetSamples ? silent : silent + 1) : 0;

            if (silent == silenceResetSamples)
                resetAt = n;
        }

        // The rest in passes, one chain of recurrences each: short loops whose iterations the
        // processor overlaps, where one long loop held it to about one sample at a time.
        // The placement, mid and side. A width whose glide has come to rest keeps its gains, so
        // the pass is plain arithmetic; a gliding one moves them sample by sample.
        // The baseline form's side high-pass runs this many samples ahead (see below).
        constexpr int sideLead = 4;
        float mids[maxRun], sides[maxRun + sideLead];
        Lanes lowAndHighs[maxRun];

        const auto place = [&] (int n)
        {
            const auto left = cosP * takeB[n] + cosQ * takeA[n];
            const auto right = sinP * takeB[n] + sinQ * takeA[n];
            sides[n] = (left - right) * 0.5f;
            mids[n] = (left + right) * 0.5f;
        };

        if (currentWidth + (width - currentWidth) * 0.0005f == currentWidth && placedAt == currentWidth)
        {
            for (int n = 0; n < count; ++n)
                place (n);
        }
        else
        {
            for (int n = 0; n < count; ++n)
            {
                currentWidth = currentWidth + (width - currentWidth) * 0.0005f;

                if (currentWidth != placedAt)
                {
                    // Constant power: width 0 puts both takes in the centre, 1 take A left and B right.
                    constexpr float quarterPi = 0.785398185f;
                    const auto p = (currentWidth + 1.0f) * quarterPi;
                    const auto q = (1.0f - currentWidth) * quarterPi;
                    cosP = std::cos (p);
                    sinP = std::sin (p);
                    cosQ = std::cos (q);
                    sinQ = std::sin (q);
                    placedAt = currentWidth;
                }

                place (n);
            }
        }

        // The drifts one run ahead, a value a sample, beside the crossover's chain.
        const auto nextDrifts = [&] (int n)
        {
            const auto later = drifts.next();
            laterDrifts[0][n] = later[0];
            laterDrifts[1][n] = later[1];
            laterDrifts[2][n] = later[2];
        };

        if constexpr (avx2Form)
        {
            // The side's high-pass in the crossover's idle fourth lane, one sample ahead of the
            // others: its high output, from the states before its sample, is then at hand for
            // the next step's side lanes, and its chain from sample to sample runs beside the
            // crossover's instead of in a pass of its own. Lanes 0 to 2 take sample n, lane 3
            // the side of sample n + 1. The first stage's coefficients are the side's in lane 3;
            // the second stage's lane 3 runs on, unheard.
            Lanes base[maxRun];

            for (int n = 0; n < count; ++n)
                base[n] = Lanes { x[n], mids[n] + sides[n], mids[n] - sides[n], n + 1 < count ? sides[n + 1] : 0.0f };

            const auto lane3Of = [] (Lanes v, Lanes from) { return Lanes { v[0], v[1], v[2], from[3] }; };
            const Lanes lift { 0.0f, 0.3f, -0.3f, 0.0f };

            // The first stage's next states: one form for every sample of every lane, so that
            // where a run starts does not change them.
            const auto firstStage = [&] (Lanes in)
            {
                const auto cross1 = steps1.a * s2, cross2 = steps1.e * s1;
                s1 = steps1.a * in + (steps1.keepB * s1 - cross1);
                s2 = steps1.f * in + (steps1.keepF * s2 + cross2);
            };

            // One step: the first stage's high output comes back for lane 3's next use.
            const auto step = [&] (int n, Lanes in) -> Lanes
            {
                if (n == resetAt)
                    s1 = lane3Of (Lanes {}, s1), s2 = lane3Of (Lanes {}, s2), s3 = s4 = Lanes {};

                if (n + 1 == resetAt)
                    s1 = lane3Of (s1, Lanes {}), s2 = lane3Of (s2, Lanes {});

                nextDrifts (n);

                const auto yH = (in - damping1 * s1 - s2) * h1;
                const auto yB = g1 * yH + s1;
                const auto yL = g1 * yB + s2;
                firstStage (in);

                if (heard)
                {
                    const auto yH2 = (yL - damping * s3 - s4) * h;
                    const auto yL2 = g * (g * yH2 + s3) + s4;
                    const auto high = yL - r2 * yB + yH - yL2;
                    const auto xn = x[n], lowX = yL2[0], m = mix (start + n);
                    outLeft[start + n] = (high[1] * 1.175f + lowX - xn) * m + xn;
                    outRight[start + n] = (high[2] * 1.175f + lowX - xn) * m + xn;
                }

                const auto cross3 = stepA * s4, cross4 = stepE * s3;
                s3 = stepA * yL + (keepB * s3 - cross3);
                s4 = stepF * yL + (keepF * s4 + cross4);
                return yH;
            };

            // Lane 3 takes the run's first side alone.
            if (resetAt == 0)
                s1 = lane3Of (s1, Lanes {}), s2 = lane3Of (s2, Lanes {});

            const Lanes first { 0.0f, 0.0f, 0.0f, sides[0] };
            auto high = (first - damping1 * s1 - s2) * h1;
            const auto others1 = s1, others2 = s2;
            firstStage (first);
            s1 = lane3Of (others1, s1);
            s2 = lane3Of (others2, s2);

            for (int n = 0; n + 1 < count; ++n)
                high = step (n, base[n] + lift * high[3]);

            // The last sample's lane 3 has no side to take: its states stay.
            const auto side1Kept = s1, side2Kept = s2;
            step (count - 1, base[count - 1] + lift * high[3]);
            s1 = lane3Of (s1, side1Kept);
            s2 = lane3Of (s2, side2Kept);
        }
        else
        {
            // Everything under 130 Hz taken from the dry input: the crossover splits the input
            // and the two sides side by side, one lane each (0 to 2). The outputs come from the
            // states before the sample, the next states straight from them, so that no output
            // lies on the chain from sample to sample. The side's high-pass rides in the first
            // stage's idle lane 3, sideLead samples ahead: its high output lifts the side of a
            // step sideLead on, which leaves room for the chain from that output through the
            // step's input to the states (a step's lanes only move together) across the steps
            // between. Each lane works its sums in the order the scalar filters would.
            using Ints = int __attribute__ ((vector_size (16)));
            Lanes ins[maxRun + sideLead];
            std::fill (sides + count, sides + count + sideLead, 0.0f);

            // Each step's input before the lift: the dry input, the mid twice, and the side
            // sideLead samples on for lane 3.
            int i = 0;

            for (; i + 4 <= count; i += 4)
            {
                Lanes dry, mid, side;
                std::memcpy (&dry, x + i, sizeof dry);
                std::memcpy (&mid, mids + i, sizeof mid);
                std::memcpy (&side, sides + i + sideLead, sizeof side);
                const auto dryMidFront = __builtin_shuffle (dry, mid, Ints { 0, 4, 1, 5 });
                const auto dryMidBack = __builtin_shuffle (dry, mid, Ints { 2, 6, 3, 7 });
                const auto midSideFront = __builtin_shuffle (mid, side, Ints { 0, 4, 1, 5 });
                const auto midSideBack = __builtin_shuffle (mid, side, Ints { 2, 6, 3, 7 });
                ins[i] = __builtin_shuffle (dryMidFront, midSideFront, Ints { 0, 1, 4, 5 });
                ins[i + 1] = __builtin_shuffle (dryMidFront, midSideFront, Ints { 2, 3, 6, 7 });
                ins[i + 2] = __builtin_shuffle (dryMidBack, midSideBack, Ints { 0, 1, 4, 5 });
                ins[i + 3] = __builtin_shuffle (dryMidBack, midSideBack, Ints { 2, 3, 6, 7 });
            }

            for (; i < count; ++i)
                ins[i] = Lanes { x[i], mids[i], mids[i], sides[i + sideLead] };

            std::fill (ins + count, ins + count + sideLead, Lanes {});

            // The lifted side into a step's lanes: mid + lifted, mid - lifted, and the other
            // two lanes plus -0, which leaves every value as it is.
            const auto lift = [&] (int m, float lifted)
            {
                const Ints keep { 0, -1, -1, 0 }, signs { INT32_MIN, 0, INT32_MIN, INT32_MIN };
                ins[m] += (Lanes) (((Ints) Lanes { lifted, lifted, lifted, lifted } & keep) ^ signs);
            };

            // The run's first sideLead sides through the side's high-pass alone.
            auto side1 = s1[3], side2 = s2[3];

            for (int m = 0; m < std::min (sideLead, count); ++m)
            {
                if (m == resetAt)
                    side1 = side2 = 0.0f;

                const auto side = sides[m];
                const auto sideHigh = sideHScale * (side - side1 * sideDamping - side2);
                const auto sideRest = side - side2;
                side2 += sideStep.e * side1 + sideStep.f * sideRest;
                side1 += sideStep.a * sideRest - sideStep.b * side1;
                lift (m, side + 0.3f * sideHigh);
            }

            s1[3] = side1;
            s2[3] = side2;

            const auto step = [&] (int n)
            {
                if (n == resetAt)
                    s1 = Lanes { 0.0f, 0.0f, 0.0f, s1[3] }, s2 = Lanes { 0.0f, 0.0f, 0.0f, s2[3] }, s3 = s4 = Lanes {};

                if (n + sideLead == resetAt)
                    s1[3] = s2[3] = 0.0f;

                nextDrifts (n);

                const auto in = ins[n];
                const auto yH = (in - damping1 * s1 - s2) * h1;
                const auto yB = g * yH + s1;
                const auto yL = g * yB + s2;
                const auto rest = in - s2;
                s2 += steps1.e * s1 + steps1.f * rest;
                s1 += steps1.a * rest - steps1.b * s1;

                lift (n + sideLead, sides[n + sideLead] + 0.3f * yH[3]);

                const auto yH2 = (yL - damping * s3 - s4) * h;
                const auto yB2 = g * yH2 + s3;
                const auto yL2 = g * yB2 + s4;
                const auto rest2 = yL - s4;
                s4 += stepE * s3 + stepF * rest2;
                s3 += stepA * rest2 - stepB * s3;

                if (heard)
                {
                    // The high output is the whole less the low; lane 0's high is unused and
                    // takes the dry input's low.
                    auto high = yL - r2 * yB + yH - yL2;
                    high[0] = yL2[0];
                    lowAndHighs[n] = high;
                }
            };

            // The last sideLead steps' lane 3 has no side to take: its states stay.
            const auto lastSides = std::max (0, count - sideLead);

            for (i = 0; i < lastSides; ++i)
                step (i);

            const auto side1Kept = s1[3], side2Kept = s2[3];

            for (; i < count; ++i)
                step (i);

            s1[3] = side1Kept;
            s2[3] = side2Kept;

            // The outputs four samples at a time, off the crossover's chain: each sample's
            // vector holds the low and the two highs, turned into a vector per output.
            if (heard)
                writeOutputs (lowAndHighs, x, outLeft + start, outRight + start, count, mix, start);
        }

        // The window moves on, and back to the front once it has moved maxRun values.
        aheadStart += count;

        if (aheadStart >= maxRun)
        {
            for (auto& drift : driftsAhead)
                std::copy (drift + aheadStart, drift + aheadStart + runLength, drift);

            aheadStart = 0;
        }
    }

    if (! heard)
    {
        std::copy (input, input + numSamples, outLeft);
        std::copy (input, input + numSamples, outRight);
    }

    drifts.store();
    widthState = currentWidth;
    toneLowPass = toneState;
    silentSamples = silent;
    placedWidth = placedAt;
    placement[0] = cosP;
    placement[1] = sinP;
    placement[2] = cosQ;
    placement[3] = sinQ;

    for (int k = 0; k < 4; ++k)
    {
        allpassX1[k] = x1[k];
        allpassY1[k] = y1[k];
    }

    crossoverState[0] = s1;
    crossoverState[1] = s2;
    crossoverState[2] = s3;
    crossoverState[3] = s4;
    sideState[0] = s1[3];
    sideState[1] = s2[3];
}
