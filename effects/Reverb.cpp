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
    processSamples (left, right, numSamples, decay, mixStart, mixEnd);
}

#if QUELLAR_AVX2_TARGET
QUELLAR_AVX2_FLATTEN void Reverb::processAvx2 (float* left, float* right, int numSamples,
                                               float decay, float mixStart, float mixEnd)
{
    processSamples (left, right, numSamples, decay, mixStart, mixEnd);
}
#endif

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

        // The input's band limit, four samples at a time.
        float* banded = diffusedRun;
        int at = 0;

        for (; at + 4 <= count; at += 4)
        {
            const auto m = (OnePoleScan::load (left + start + at) + OnePoleScan::load (right + start + at)) * 0.5f;
            const auto high = m - highPass (m * (1.0f - highPassCoef), highPassState);
            OnePoleScan::store (banded + at, lowPass (high * (1.0f - lowPassCoef), lowPassState));
        }

        for (; at < count; ++at)
        {
            const auto m = (left[start + at] + right[start + at]) * 0.5f;
            banded[at] = lowPass ((m - highPass (m * (1.0f - highPassCoef), highPassState)) * (1.0f - lowPassCoef), lowPassState);
        }

        // The predelay, its early reflections and the diffusion. Each sample's taps as they were
        // right after its own push: the run's last sample was pushed count - 1 pushes after its
        // first.
        predelay.pushRun (banded, count);
        const auto behind = count - 1;

        if (wetHeard)
        {
            float tapRun[numEarly][maxRun];

            for (int e = 0; e < numEarly; ++e)
                predelay.readRun (earlyLeft[e] + behind, tapRun[e], count);

            for (int n = 0; n < count; ++n)
                earlyLeftRun[n] = ((0.0f + earlyGain[0] * tapRun[0][n]) + earlyGain[1] * tapRun[1][n]) + earlyGain[2] * tapRun[2][n];

            for (int e = 0; e < numEarly; ++e)
                predelay.readRun (earlyRight[e] + behind, tapRun[e], count);

            for (int n = 0; n < count; ++n)
                earlyRightRun[n] = ((0.0f + earlyGain[0] * tapRun[0][n]) + earlyGain[1] * tapRun[1][n]) + earlyGain[2] * tapRun[2][n];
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
        // gains, the diffused input and the damping, four samples of every line side by side.
        const auto* diffused = diffusedRun;
        at = 0;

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
                OnePoleScan::store (lineInputRun[i] + at, damping ((i & 1) == 0 ? h[i] * feedback[i] + d : h[i] * feedback[i] - d, dampState[i]));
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
                lineInputRun[i][at] = damping ((i & 1) == 0 ? h[i] * feedback[i] + d : h[i] * feedback[i] - d, dampState[i]);
        }

        for (int i = 0; i < numLines; ++i)
            lines[i].pushRun (lineInputRun[i], count);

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
