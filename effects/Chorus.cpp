#include "effects/Chorus.h"

#include "effects/ChunkRamp.h"
#include "effects/OnePoleScan.h"

#include <algorithm>
#include <cmath>

void Chorus::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    const auto lineLength = static_cast<int> (sampleRate * 0.05);
    leftLine.prepare (lineLength);
    rightLine.prepare (lineLength);

    lfo.phase = 0.0;
    lowCutStateLeft = lowCutStateRight = highCutStateLeft = highCutStateRight = 0.0f;
    lowCutCoef = static_cast<float> (std::exp (-SineOscillator::twoPi * 180.0 / sampleRate));
    highCutCoef = static_cast<float> (std::exp (-SineOscillator::twoPi * 7000.0 / sampleRate));

    // A run of samples is pushed before its reads: the longest delay (14.8 ms) plus the run must
    // stay inside the lines.
    const auto longestDelay = static_cast<int> (sampleRate * 0.0148) + 2;
    runLength = std::clamp (leftLine.size() - 3 - longestDelay, 1, maxRun);
}

void Chorus::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      int numSamples, float rateHz, float depth, float levelStart, float levelEnd)
{
   #if QUELLAR_AVX2_TARGET
    if (usesAvx2())
        return processAvx2 (inLeft, inRight, outLeft, outRight, numSamples, rateHz, depth,
                            levelStart, levelEnd);
   #endif
    processSamples (inLeft, inRight, outLeft, outRight, numSamples, rateHz, depth, levelStart, levelEnd);
}

#if QUELLAR_AVX2_TARGET
QUELLAR_AVX2_FLATTEN void Chorus::processAvx2 (const float* inLeft, const float* inRight,
                                               float* outLeft, float* outRight, int numSamples, float rateHz, float depth, float levelStart, float levelEnd)
{
    processSamples (inLeft, inRight, outLeft, outRight, numSamples, rateHz, depth, levelStart, levelEnd);
}
#endif

QUELLAR_ALWAYS_INLINE void Chorus::processSamples (const float* inLeft, const float* inRight,
                                                   float* outLeft, float* outRight,
                      int numSamples, float rateHz, float depth, float levelStart, float levelEnd)
{
    const auto samplesPerMs = static_cast<float> (sampleRate / 1000.0);
    const auto g = (depth * 0.65f + 0.3f) * 0.5f;
    const ChunkRamp level (levelStart, levelEnd, numSamples);

    lfo.setIncrement (rateHz * SineOscillator::twoPi / sampleRate);
    lfo.startChunk();

    // The filter states in locals, written back at the end: the output stores could otherwise
    // alias them, and every sample would reload them from memory.
    auto lowCutLeft = lowCutStateLeft, lowCutRight = lowCutStateRight;
    auto highCutLeft = highCutStateLeft, highCutRight = highCutStateRight;
    const auto lowCut = lowCutCoef, highCut = highCutCoef;
    const OnePoleScan lowCutPole (lowCut), highCutPole (highCut);   // the low cut subtracts its pole's output

    // At rest (level 0 all through the chunk) the lines, filters and oscillator run on exactly as
    // when heard, and the outputs are the inputs.
    const auto heard = levelStart != 0.0f || levelEnd != 0.0f;
    float leftDelay[maxRun], rightDelay[maxRun], wetLeft[maxRun], wetRight[maxRun];

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto count = std::min (runLength, numSamples - start);

        lfo.next (leftDelay, count);

        for (int n = 0; n < count; ++n)
        {
            const auto r = leftDelay[n];
            leftDelay[n] = ((r + 1.0f) * g + 6.5f) * samplesPerMs;
            rightDelay[n] = ((1.0f - r) * g + 8.0f) * samplesPerMs;
        }

        // Each read as right after its own sample's push.
        leftLine.pushRun (inLeft + start, count);
        rightLine.pushRun (inRight + start, count);
        leftLine.readCubicRun (leftDelay, wetLeft, count, 1 - count);
        rightLine.readCubicRun (rightDelay, wetRight, count, 1 - count);

        // The band limit of both voices, four samples at a time.
        int at = 0;

        for (; at + 4 <= count; at += 4)
        {
            auto wetL = OnePoleScan::load (wetLeft + at), wetR = OnePoleScan::load (wetRight + at);
            wetL -= lowCutPole (wetL * (1.0f - lowCut), lowCutLeft);
            wetR -= lowCutPole (wetR * (1.0f - lowCut), lowCutRight);
            OnePoleScan::store (wetLeft + at, highCutPole (wetL * (1.0f - highCut), highCutLeft));
            OnePoleScan::store (wetRight + at, highCutPole (wetR * (1.0f - highCut), highCutRight));
        }

        for (; at < count; ++at)
        {
            const auto wetL = wetLeft[at] - lowCutPole (wetLeft[at] * (1.0f - lowCut), lowCutLeft);
            const auto wetR = wetRight[at] - lowCutPole (wetRight[at] * (1.0f - lowCut), lowCutRight);
            wetLeft[at] = highCutPole (wetL * (1.0f - highCut), highCutLeft);
            wetRight[at] = highCutPole (wetR * (1.0f - highCut), highCutRight);
        }

        if (! heard)
            continue;

        const auto mixOut = [&] (int n, float l, float h)
        {
            const auto wetL = wetLeft[n], wetR = wetRight[n];
            const auto side = (wetL - wetR) * 0.5f;
            const auto mid = (wetL + wetR) * 0.5f * 0.7f;

            const auto i = start + n;
            outLeft[i] = ((2.0f * side + mid) * l + inLeft[i]) * h;
            outRight[i] = ((mid - 2.0f * side) * l + inRight[i]) * h;
        };

        // A steady level is the same on every sample, and so is its normalisation: one division.
        if (levelStart == levelEnd)
        {
            const auto l = levelEnd;
            const auto h = 1.0f / (l * 0.3f + 1.0f);

            for (int n = 0; n < count; ++n)
                mixOut (n, l, h);
        }
        else
        {
            for (int n = 0; n < count; ++n)
            {
                const auto l = level (start + n);
                mixOut (n, l, 1.0f / (l * 0.3f + 1.0f));
            }
        }
    }

    if (! heard)
    {
        std::copy (inLeft, inLeft + numSamples, outLeft);
        std::copy (inRight, inRight + numSamples, outRight);
    }

    lowCutStateLeft = lowCutLeft;
    lowCutStateRight = lowCutRight;
    highCutStateLeft = highCutLeft;
    highCutStateRight = highCutRight;
}
