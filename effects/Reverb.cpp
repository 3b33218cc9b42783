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
    // phases every chunk, side by side in local arrays.
    double sinValue[numLines], cosValue[numLines], rotateCos[numLines], rotateSin[numLines], phase[numLines];

    // The running state and the gains in locals, written back at the end: the sample stores
    // could otherwise alias them, and every sample would reload them from memory.
    float dampState[numLines], gain[numLines];
    auto highPassState = inputHighPassState, lowPassState = inputLowPassState;
    const auto highPassCoef = inputHighPassCoef, lowPassCoef = inputLowPassCoef, damp = dampCoef;

    for (int i = 0; i < numLines; ++i)
    {
        sinValue[i] = std::sin (lfoPhase[i]);
        cosValue[i] = std::cos (lfoPhase[i]);
        rotateCos[i] = lfoRotateCos[i];
        rotateSin[i] = lfoRotateSin[i];
        phase[i] = lfoPhase[i];
        dampState[i] = lineDampState[i];
        gain[i] = lineGain[i];
    }

    const ChunkRamp mix (mixStart, mixEnd, numSamples);

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto count = std::min (runLength, numSamples - start);

        // Band limit, predelay, early reflections and diffusion.
        for (int n = 0; n < count; ++n)
        {
            const auto m = (left[start + n] + right[start + n]) * 0.5f;

            highPassState = highPassCoef * highPassState + (1.0f - highPassCoef) * m;
            const auto banded = (m - highPassState) * (1.0f - lowPassCoef) + lowPassCoef * lowPassState;
            lowPassState = banded;

            predelay.push (banded);

            float earlyL = 0.0f, earlyR = 0.0f;

            for (int e = 0; e < numEarly; ++e)
            {
                earlyL += earlyGain[e] * predelay.tap (earlyLeft[e]);
                earlyR += earlyGain[e] * predelay.tap (earlyRight[e]);
            }

            earlyLeftRun[n] = earlyL;
            earlyRightRun[n] = earlyR;

            auto v = predelay.tap (predelaySamples);

            for (int k = 0; k < numDiffusers; ++k)
                v = diffusers[k].allpass (v, diffuserLength[k], diffuserGain[k]);

            diffusedRun[n] = v;
        }

        // The modulation of every line: the sine of its phase before the step.
        for (int n = 0; n < count; ++n)
        {
            for (int i = 0; i < numLines; ++i)
            {
                const auto s = sinValue[i], c = cosValue[i];
                lineRun[i][n] = static_cast<float> (s);
                sinValue[i] = s * rotateCos[i] + c * rotateSin[i];
                cosValue[i] = c * rotateCos[i] - s * rotateSin[i];
                const auto next = phase[i] + lfoIncrement[i];
                phase[i] = next > twoPi ? next - twoPi : next;
            }
        }

        // Line reads, where they would be after n more pushes.
        for (int i = 0; i < numLines; ++i)
        {
            auto* run = lineRun[i];
            const auto length = lineLength[i], depth = modDepth;

            for (int n = 0; n < count; ++n)
                run[n] = length + depth * run[n];

            lines[i].readCubicRun (run, run, count);
        }

        for (int n = 0; n < count; ++n)
        {
            float y[numLines];

            for (int i = 0; i < numLines; ++i)
                y[i] = lineRun[i][n];

            // Walsh-Hadamard mixing: butterflies of span 1, 2 and 4, then 1 / sqrt (8).
            float h[numLines];
            std::copy (y, y + numLines, h);
            butterflies<1> (h);
            butterflies<2> (h);
            butterflies<4> (h);

            const auto diffused = diffusedRun[n];

            for (int i = 0; i < numLines; ++i)
            {
                const auto sign = (i & 1) == 0 ? 0.35f : -0.35f;
                const auto in = (h[i] * 0.353553385f * gain[i] + sign * diffused) * (1.0f - damp) + damp * dampState[i];
                dampState[i] = in;
                lines[i].push (in);
            }

            const auto mixNow = mix (start + n);
            left[start + n] += ((y[0] - y[2] + y[4] - y[6]) * 0.7f + 0.5f * earlyLeftRun[n]) * mixNow;
            right[start + n] += ((y[1] - y[3] + y[5] - y[7]) * 0.7f + 0.5f * earlyRightRun[n]) * mixNow;
        }
    }

    for (int i = 0; i < numLines; ++i)
    {
        lfoPhase[i] = phase[i];
        lineDampState[i] = dampState[i];
    }

    inputHighPassState = highPassState;
    inputLowPassState = lowPassState;
}
