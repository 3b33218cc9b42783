#include "effects/Reverb.h"

#include "effects/ChunkRamp.h"
#include "effects/OnePoleScan.h"
#include "effects/PhaseSines.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float diffuserMs[Reverb::numDiffusers] = { 4.77f, 3.59f, 12.73f, 9.3f, 6.21f, 15.37f };
constexpr float diffuserGain[Reverb::numDiffusers] = { 0.7f, 0.7f, 0.7f, 0.7f, 0.6f, 0.6f };
constexpr float lineMs[Reverb::numLines] = { 37.3f, 43.1f, 48.7f, 55.9f, 62.3f, 70.1f, 79.7f, 89.3f };
constexpr double lineModHz[Reverb::numLines] = { 0.31, 0.43, 0.37, 0.53, 0.29, 0.47, 0.41, 0.59 };
constexpr float earlyLeftMs[Reverb::numEarly] = { 7.1f, 17.3f, 29.9f };
constexpr float earlyRightMs[Reverb::numEarly] = { 9.7f, 21.1f, 33.7f };
constexpr float earlyGain[Reverb::numEarly] = { 0.45f, 0.32f, 0.22f };

// Each pair (j, j + span) in every block of 2 span entries becomes (sum, difference).
template <int span, typename T>
void butterflies (T* h) noexcept
{
    for (int block = 0; block < Reverb::numLines; block += 2 * span)
        for (int j = block; j < block + span; ++j)
        {
            const auto sum = h[j] + h[j + span];
            const auto difference = h[j] - h[j + span];
            h[j] = sum;
            h[j + span] = difference;
        }
}

float onePoleCoef (double hz, double sampleRate)
{
    return static_cast<float> (std::exp (-twoPi * hz / sampleRate));
}
} // namespace

void Reverb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto samplesPerMs = static_cast<float> (sampleRate / 1000.0);

    predelay.prepare (static_cast<int> (sampleRate * 0.12));
    predelaySamples = static_cast<int> (samplesPerMs * 20.0f);

    for (int e = 0; e < numEarly; ++e)
    {
        earlyLeft[e] = predelaySamples + static_cast<int> (samplesPerMs * earlyLeftMs[e]);
        earlyRight[e] = predelaySamples + static_cast<int> (samplesPerMs * earlyRightMs[e]);
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        diffuserLength[k] = std::max (1, static_cast<int> (samplesPerMs * diffuserMs[k]));
        diffusers[k].prepareStorage (diffuserLength[k] + 6);
    }

    for (int i = 0; i < numLines; ++i)
    {
        lineLength[i] = samplesPerMs * lineMs[i];
        lines[i].prepareStorage (static_cast<int> (samplesPerMs + samplesPerMs + lineLength[i]) + 8);
        lineDampState[i] = 0.0f;
        lfoPhase[i] = 0.7 * i;
        lfoIncrement[i] = lineModHz[i] * twoPi / sampleRate;
    }

    modDepth = samplesPerMs * 0.35f;
    dampCoef = onePoleCoef (4800.0, sampleRate);
    inputHighPassCoef = onePoleCoef (200.0, sampleRate);
    inputLowPassCoef = onePoleCoef (8000.0, sampleRate);
    inputHighPassState = inputLowPassState = 0.0f;
    lastDecay = -1.0f;

    runLength = std::clamp (static_cast<int> (lineLength[0] - modDepth) - 2, 1, maxRun);

    for (int i = 0; i < numLines; ++i)
    {
        for (int n = 0; n < maxRun; ++n)
        {
            stepCos[i][n] = static_cast<float> (std::cos (n * lfoIncrement[i]));
            stepSin[i][n] = static_cast<float> (std::sin (n * lfoIncrement[i]));
        }

        runRotateCos[i] = std::cos (runLength * lfoIncrement[i]);
        runRotateSin[i] = std::sin (runLength * lfoIncrement[i]);
    }
}

void Reverb::updateLineGains (float decay)
{
    // Decay time in samples: 0.6 s at 0, about 2.08 s at 4, 7 s at 10.
    const auto t60 = static_cast<float> (sampleRate) * (std::pow (decay / 10.0f, 1.6f) * 6.4f + 0.6f);

    for (int i = 0; i < numLines; ++i)
        lineGain[i] = std::pow (10.0f, lineLength[i] * -3.0f / t60);

    lastDecay = decay;
}

void Reverb::process (float* left, float* right, int numSamples, float decay, float mixStart, float mixEnd)
{
   #if QUELLAR_AVX2_TARGET
    if (usesAvx2())
        return processAvx2 (left, right, numSamples, decay, mixStart, mixEnd);
   #endif
    processSamples<false> (left, right, numSamples, decay, mixStart, mixEnd);
}

#if QUELLAR_AVX2_TARGET
QUELLAR_AVX2_FLATTEN void Reverb::processAvx2 (float* left, float* right, int numSamples,
                                               float decay, float mixStart, float mixEnd)
{
    processSamples<true> (left, right, numSamples, decay, mixStart, mixEnd);
}
#endif

template <bool linesAsLanes>
QUELLAR_ALWAYS_INLINE void Reverb::processSamples (float* left, float* right, int numSamples,
                                                   float decay, float mixStart, float mixEnd)
{
    if (! (decay == lastDecay))
        updateLineGains (decay);

    if (numSamples < 1)
        return;

    // The line modulations: each line's sine and cosine at the chunk's start from its exact
    // phase, stepped on a whole run at a time; within a run from the tables of steps.
    double sinValue[numLines], cosValue[numLines];
    static_assert (numLines % 4 == 0);

    for (int i = 0; i < numLines; i += 4)
        PhaseSines::of (lfoPhase + i, sinValue + i, cosValue + i);

    // The running state in locals, written back at the end: the sample stores could otherwise
    // alias it, and every sample would reload it from memory.
    float dampState[numLines];
    auto highPassState = inputHighPassState, lowPassState = inputLowPassState;
    const auto highPassCoef = inputHighPassCoef, lowPassCoef = inputLowPassCoef, damp = dampCoef;
    const OnePoleScan highPass (highPassCoef), lowPass (lowPassCoef), damping (damp);

    // Mixing, feedback gain and damping's input scale in one factor per line, the diffused
    // input's share likewise.
    const auto undamped = 1.0f - damp;
    float feedback[numLines];

    for (int i = 0; i < numLines; ++i)
    {
        dampState[i] = lineDampState[i];
        feedback[i] = 0.353553385f * lineGain[i] * undamped;
    }

    const auto injected = 0.35f * undamped;

    const ChunkRamp mix (mixStart, mixEnd, numSamples);

    // At rest (mix 0 all through the chunk) the network runs on exactly as when heard, but
    // nothing of it reaches the outputs: the early reflections and the output sums are skipped.
    const auto wetHeard = mixStart != 0.0f || mixEnd != 0.0f;

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto count = std::min (runLength, numSamples - start);

        // The input's band limit, four samples at a time, straight into the predelay where the
        // run does not reach the end of its storage.
        auto* bandedInPlace = predelay.runToPush (count);
        float* banded = bandedInPlace != nullptr ? bandedInPlace : diffusedRun;
        int at = 0;

        for (; at + 4 <= count; at += 4)
        {
            const auto m = (OnePoleScan::load (left + start + at) + OnePoleScan::load (right + start + at)) * 0.5f;
            const auto high = m - highPass (m * (1.0f - highPassCoef), highPassState);
            OnePoleScan::store (banded + at, lowPass (high * (1.0f - lowPassCoef), lowPassState));
        }

        // The AVX2 build's fused steps spelled out: left to the compiler, which product it fuses
        // moves with the code around it.
        const auto step = [] (float x, float c, float& state)
        {
            if constexpr (linesAsLanes)
                state = __builtin_fmaf (c, state, x);
            else
                state = x + c * state;

            return state;
        };

        for (; at < count; ++at)
        {
            const auto m = (left[start + at] + right[start + at]) * 0.5f;
            banded[at] = step ((m - step (m * (1.0f - highPassCoef), highPassCoef, highPassState)) * (1.0f - lowPassCoef), lowPassCoef, lowPassState);
        }

        // The predelay, its early reflections and the diffusion. Each sample's taps as they were
        // right after its own push: the run's last sample was pushed count - 1 pushes after its
        // first.
        if (bandedInPlace != nullptr)
            predelay.pushedInPlace (count);
        else
            predelay.pushRun (banded, count);

        const auto behind = count - 1;

        if (wetHeard)
        {
            float tapRun[numEarly][maxRun];
            const float* taps[numEarly];

            for (const auto side : { 0, 1 })
            {
                for (int e = 0; e < numEarly; ++e)
                {
                    const auto delay = (side == 0 ? earlyLeft[e] : earlyRight[e]) + behind;
                    taps[e] = predelay.storedRun (delay, count);

                    if (taps[e] == nullptr)
                    {
                        predelay.readRun (delay, tapRun[e], count);
                        taps[e] = tapRun[e];
                    }
                }

                auto* early = side == 0 ? earlyLeftRun : earlyRightRun;

                for (int n = 0; n < count; ++n)
                    early[n] = ((0.0f + earlyGain[0] * taps[0][n]) + earlyGain[1] * taps[1][n]) + earlyGain[2] * taps[2][n];
            }
        }

        predelay.readRun (predelaySamples + behind, diffusedRun, count);

        for (int k = 0; k < numDiffusers; ++k)
            diffusers[k].allpassRun (diffusedRun, count, diffuserLength[k], diffuserGain[k]);

        // Line reads, where they would be after n more pushes, at the modulated delays.
        for (int i = 0; i < numLines; ++i)
        {
            auto* run = lineRun[i];
            const auto* c = stepCos[i];
            const auto* s = stepSin[i];
            const auto length = lineLength[i];
            const auto a = static_cast<float> (modDepth * sinValue[i]);
            const auto b = static_cast<float> (modDepth * cosValue[i]);

            for (int n = 0; n < count; ++n)
                run[n] = length + (a * c[n] + b * s[n]);

            lines[i].readCubicRun (run, run, count);

            if (start + count < numSamples)
            {
                const auto sine = sinValue[i], cosine = cosValue[i];
                sinValue[i] = sine * runRotateCos[i] + cosine * runRotateSin[i];
                cosValue[i] = cosine * runRotateCos[i] - sine * runRotateSin[i];
            }
        }

        // Walsh-Hadamard mixing (butterflies of span 1, 2 and 4, then 1 / sqrt (8)), the feedback
        // gains, the diffused input and the damping, four samples of every line side by side;
        // each line's run written straight into its ring where it fits there in one stretch.
        const auto* diffused = diffusedRun;
        float* lineInput[numLines];

        for (int i = 0; i < numLines; ++i)
        {
            lineInput[i] = lines[i].runToPush (count);

            if (lineInput[i] == nullptr)
                lineInput[i] = lineInputRun[i];
        }

        at = 0;

        if constexpr (linesAsLanes)
        {
            // The same sums as the loop below (to the bit, but for which products fuse), with each
            // sample's eight lines in the lanes of one vector: a butterfly adds each lane's partner
            // to the lane or takes the lane from it, and OnePoleScan's steps go from one sample's
            // vector to the next. Four samples at a time are turned from the lines' runs into
            // vectors and back.
            using Lanes = float __attribute__ ((vector_size (32)));
            using LaneIndices = int __attribute__ ((vector_size (32)));
            constexpr LaneIndices low { 0, 8, 1, 9, 4, 12, 5, 13 }, high { 2, 10, 3, 11, 6, 14, 7, 15 };
            constexpr LaneIndices lowPairs { 0, 1, 8, 9, 4, 5, 12, 13 }, highPairs { 2, 3, 10, 11, 6, 7, 14, 15 };
            const Lanes feedbackLanes { feedback[0], feedback[1], feedback[2], feedback[3],
                                        feedback[4], feedback[5], feedback[6], feedback[7] };
            const Lanes alternate { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
            const Lanes span2Signs { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
            const Lanes span4Signs { 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
            const auto c = damping.c, c2 = damping.c2[0];
            const auto k1 = damping.carry[0], k2 = damping.carry[1], k3 = damping.carry[2], k4 = damping.carry[3];
            Lanes state { dampState[0], dampState[1], dampState[2], dampState[3],
                          dampState[4], dampState[5], dampState[6], dampState[7] };

            for (; at + 4 <= count; at += 4)
            {
                Lanes q[4], h[4];

                for (int i = 0; i < 4; ++i)
                    q[i] = __builtin_shufflevector (OnePoleScan::load (lineRun[i] + at), OnePoleScan::load (lineRun[i + 4] + at),
                                                    0, 1, 2, 3, 4, 5, 6, 7);

                const auto a0 = __builtin_shuffle (q[0], q[1], low), a1 = __builtin_shuffle (q[0], q[1], high);
                const auto a2 = __builtin_shuffle (q[2], q[3], low), a3 = __builtin_shuffle (q[2], q[3], high);
                h[0] = __builtin_shuffle (a0, a2, lowPairs);
                h[1] = __builtin_shuffle (a0, a2, highPairs);
                h[2] = __builtin_shuffle (a1, a3, lowPairs);
                h[3] = __builtin_shuffle (a1, a3, highPairs);

                Lanes x[4];

                for (int n = 0; n < 4; ++n)
                {
                    auto v = h[n];
                    v = __builtin_shuffle (v, LaneIndices { 1, 0, 3, 2, 5, 4, 7, 6 }) + alternate * v;
                    v = __builtin_shuffle (v, LaneIndices { 2, 3, 0, 1, 6, 7, 4, 5 }) + span2Signs * v;
                    v = __builtin_shuffle (v, LaneIndices { 4, 5, 6, 7, 0, 1, 2, 3 }) + span4Signs * v;
                    x[n] = v * feedbackLanes + alternate * (diffused[at + n] * injected);
                }

                const auto t1 = x[1] + c * x[0], t2 = x[2] + c * x[1], t3 = x[3] + c * x[2];
                const auto u2 = t2 + c2 * x[0], u3 = t3 + c2 * t1;
                const auto y0 = x[0] + k1 * state, y1 = t1 + k2 * state, y2 = u2 + k3 * state, y3 = u3 + k4 * state;
                state = y3;

                const auto b0 = __builtin_shuffle (y0, y1, low), b1 = __builtin_shuffle (y0, y1, high);
                const auto b2 = __builtin_shuffle (y2, y3, low), b3 = __builtin_shuffle (y2, y3, high);
                const Lanes r[4] = { __builtin_shuffle (b0, b2, lowPairs), __builtin_shuffle (b0, b2, highPairs),
                                     __builtin_shuffle (b1, b3, lowPairs), __builtin_shuffle (b1, b3, highPairs) };

                for (int i = 0; i < 4; ++i)
                {
                    OnePoleScan::store (lineInput[i] + at, __builtin_shufflevector (r[i], r[i], 0, 1, 2, 3));
                    OnePoleScan::store (lineInput[i + 4] + at, __builtin_shufflevector (r[i], r[i], 4, 5, 6, 7));
                }
            }

            for (int i = 0; i < numLines; ++i)
                dampState[i] = state[i];
        }

        for (; at + 4 <= count; at += 4)
        {
            OnePoleScan::Floats h[numLines];
            const auto d = OnePoleScan::load (diffused + at) * injected;

            for (int i = 0; i < numLines; ++i)
                h[i] = OnePoleScan::load (lineRun[i] + at);

            butterflies<1> (h);
            butterflies<2> (h);
            butterflies<4> (h);

            for (int i = 0; i < numLines; ++i)
                OnePoleScan::store (lineInput[i] + at, damping ((i & 1) == 0 ? h[i] * feedback[i] + d : h[i] * feedback[i] - d, dampState[i]));
        }

        for (; at < count; ++at)
        {
            float h[numLines];

            for (int i = 0; i < numLines; ++i)
                h[i] = lineRun[i][at];

            butterflies<1> (h);
            butterflies<2> (h);
            butterflies<4> (h);

            const auto d = diffused[at] * injected;

            for (int i = 0; i < numLines; ++i)
                lineInput[i][at] = damping ((i & 1) == 0 ? h[i] * feedback[i] + d : h[i] * feedback[i] - d, dampState[i]);
        }

        for (int i = 0; i < numLines; ++i)
        {
            if (lineInput[i] == lineInputRun[i])
                lines[i].pushRun (lineInputRun[i], count);
            else
                lines[i].pushedInPlace (count);
        }

        if (wetHeard)
        {
            const auto* y0 = lineRun[0], *y1 = lineRun[1], *y2 = lineRun[2], *y3 = lineRun[3];
            const auto* y4 = lineRun[4], *y5 = lineRun[5], *y6 = lineRun[6], *y7 = lineRun[7];

            for (int n = 0; n < count; ++n)
            {
                const auto mixNow = mix (start + n);
                left[start + n] += ((y0[n] - y2[n] + y4[n] - y6[n]) * 0.7f + 0.5f * earlyLeftRun[n]) * mixNow;
                right[start + n] += ((y1[n] - y3[n] + y5[n] - y7[n]) * 0.7f + 0.5f * earlyRightRun[n]) * mixNow;
            }
        }
    }

    for (int i = 0; i < numLines; ++i)
    {
        auto phase = lfoPhase[i] + numSamples * lfoIncrement[i];

        while (phase > twoPi)
            phase -= twoPi;

        lfoPhase[i] = phase;
        lineDampState[i] = dampState[i];
    }

    inputHighPassState = highPassState;
    inputLowPassState = lowPassState;
}
