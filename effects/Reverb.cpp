#include "effects/Reverb.h"

#include "effects/ChunkRamp.h"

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
template <int span>
void butterflies (float* h) noexcept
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
        lfoRotateCos[i] = std::cos (lfoIncrement[i]);
        lfoRotateSin[i] = std::sin (lfoIncrement[i]);
    }

    modDepth = samplesPerMs * 0.35f;
    dampCoef = onePoleCoef (4800.0, sampleRate);
    inputHighPassCoef = onePoleCoef (200.0, sampleRate);
    inputLowPassCoef = onePoleCoef (8000.0, sampleRate);
    inputHighPassState = inputLowPassState = 0.0f;
    lastDecay = -1.0f;

    runLength = std::clamp (static_cast<int> (lineLength[0] - modDepth) - 2, 1, maxRun);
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
    if (! (decay == lastDecay))
        updateLineGains (decay);

    if (numSamples < 1)
        return;

    // The line modulations as rotating phasors (see SineOscillator), restarted from the exact
    // phases every chunk; two lines to a vector of doubles, lines 2 j and 2 j + 1 in vector j.
    using Pair = double __attribute__ ((vector_size (16)));
    constexpr int numPairs = numLines / 2;
    Pair sinValue[numPairs], cosValue[numPairs], rotateCos[numPairs], rotateSin[numPairs], phase[numPairs], increment[numPairs];

    // The running state and the gains in locals, written back at the end: the sample stores
    // could otherwise alias them, and every sample would reload them from memory.
    float dampState[numLines], gain[numLines];
    auto highPassState = inputHighPassState, lowPassState = inputLowPassState;
    const auto highPassCoef = inputHighPassCoef, lowPassCoef = inputLowPassCoef, damp = dampCoef;

    for (int j = 0; j < numPairs; ++j)
    {
        const auto a = 2 * j, b = a + 1;
        sinValue[j] = Pair { std::sin (lfoPhase[a]), std::sin (lfoPhase[b]) };
        cosValue[j] = Pair { std::cos (lfoPhase[a]), std::cos (lfoPhase[b]) };
        rotateCos[j] = Pair { lfoRotateCos[a], lfoRotateCos[b] };
        rotateSin[j] = Pair { lfoRotateSin[a], lfoRotateSin[b] };
        phase[j] = Pair { lfoPhase[a], lfoPhase[b] };
        increment[j] = Pair { lfoIncrement[a], lfoIncrement[b] };
    }

    for (int i = 0; i < numLines; ++i)
    {
        dampState[i] = lineDampState[i];
        gain[i] = lineGain[i];
    }

    const Pair fullTurn { twoPi, twoPi };

    const ChunkRamp mix (mixStart, mixEnd, numSamples);

    // At rest (mix 0 all through the chunk) the network runs on exactly as when heard, but
    // nothing of it reaches the outputs: the early reflections and the output sums are skipped.
    const auto wetHeard = mixStart != 0.0f || mixEnd != 0.0f;

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto count = std::min (runLength, numSamples - start);

        // The input's band limit, and the modulation of every line (the sine of its phase before
        // the step), in one loop so that their chains overlap.
        float* banded = diffusedRun;

        for (int n = 0; n < count; ++n)
        {
            const auto m = (left[start + n] + right[start + n]) * 0.5f;

            highPassState = highPassCoef * highPassState + (1.0f - highPassCoef) * m;
            lowPassState = (m - highPassState) * (1.0f - lowPassCoef) + lowPassCoef * lowPassState;
            banded[n] = lowPassState;

            for (int j = 0; j < numPairs; ++j)
            {
                const auto s = sinValue[j], c = cosValue[j];
                lineRun[2 * j][n] = static_cast<float> (s[0]);
                lineRun[2 * j + 1][n] = static_cast<float> (s[1]);
                sinValue[j] = s * rotateCos[j] + c * rotateSin[j];
                cosValue[j] = c * rotateCos[j] - s * rotateSin[j];
                const auto next = phase[j] + increment[j];
                phase[j] = next > fullTurn ? next - fullTurn : next;
            }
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

        // Line reads, where they would be after n more pushes.
        for (int i = 0; i < numLines; ++i)
        {
            auto* run = lineRun[i];
            const auto length = lineLength[i], depth = modDepth;

            for (int n = 0; n < count; ++n)
                run[n] = length + depth * run[n];

            lines[i].readCubicRun (run, run, count);
        }

        // Walsh-Hadamard mixing (butterflies of span 1, 2 and 4, then 1 / sqrt (8)), the feedback
        // gains and the diffused input, for the whole run side by side; the damping after it
        // runs sample by sample. The line reads stay in lineRun for the output.
        const auto undamped = 1.0f - damp;
        const auto* diffused = diffusedRun;

        for (int n = 0; n < count; ++n)
        {
            float h[numLines];

            for (int i = 0; i < numLines; ++i)
                h[i] = lineRun[i][n];

            butterflies<1> (h);
            butterflies<2> (h);
            butterflies<4> (h);

            for (int i = 0; i < numLines; ++i)
            {
                const auto sign = (i & 1) == 0 ? 0.35f : -0.35f;
                lineInputRun[i][n] = (h[i] * 0.353553385f * gain[i] + sign * diffused[n]) * undamped;
            }
        }

        for (int n = 0; n < count; ++n)
        {
            for (int i = 0; i < numLines; ++i)
            {
                dampState[i] = lineInputRun[i][n] + damp * dampState[i];
                lineInputRun[i][n] = dampState[i];
            }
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
        lfoPhase[i] = phase[i / 2][i % 2];
        lineDampState[i] = dampState[i];
    }

    inputHighPassState = highPassState;
    inputLowPassState = lowPassState;
}
