#include "effects/Chorus.h"

#include "effects/ChunkRamp.h"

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
}

void Chorus::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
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

    for (int i = 0; i < numSamples; ++i)
    {
        leftLine.push (inLeft[i]);
        rightLine.push (inRight[i]);

        const auto r = static_cast<float> (lfo.next());
        const auto leftDelay = ((r + 1.0f) * g + 6.5f) * samplesPerMs;
        const auto rightDelay = ((1.0f - r) * g + 8.0f) * samplesPerMs;

        auto wetL = leftLine.readCubic (leftDelay);
        auto wetR = rightLine.readCubic (rightDelay);

        lowCutLeft = (1.0f - lowCut) * wetL + lowCut * lowCutLeft;
        wetL -= lowCutLeft;
        lowCutRight = (1.0f - lowCut) * wetR + lowCut * lowCutRight;
        wetR -= lowCutRight;

        highCutLeft = (1.0f - highCut) * wetL + highCut * highCutLeft;
        wetL = highCutLeft;
        highCutRight = (1.0f - highCut) * wetR + highCut * highCutRight;
        wetR = highCutRight;

        const auto side = (wetL - wetR) * 0.5f;
        const auto mid = (wetL + wetR) * 0.5f * 0.7f;

        const auto l = level (i);
        const auto h = 1.0f / (l * 0.3f + 1.0f);
        outLeft[i] = ((2.0f * side + mid) * l + inLeft[i]) * h;
        outRight[i] = ((mid - 2.0f * side) * l + inRight[i]) * h;
    }

    lowCutStateLeft = lowCutLeft;
    lowCutStateRight = lowCutRight;
    highCutStateLeft = highCutLeft;
    highCutStateRight = highCutRight;
}
