#include "effects/PingPongDelay.h"

#include "effects/ChunkRamp.h"

#include <cmath>

void PingPongDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    const auto lineLength = static_cast<int> (sampleRate * 1.6);
    leftLine.prepare (lineLength);
    rightLine.prepare (lineLength);

    lowPassStateRight = lowPassStateLeft = highPassStateRight = highPassStateLeft = 0.0f;
    lfo.phase = 0.0;
    lfo.setIncrement (juce::MathConstants<double>::pi / sampleRate);
    lowPassCoef = static_cast<float> (std::exp (-SineOscillator::twoPi * 4200.0 / sampleRate));
    highPassCoef = static_cast<float> (std::exp (-SineOscillator::twoPi * 140.0 / sampleRate));

    // Every preparation restarts at 400 ms; the first chunk glides to the set time from there.
    delaySamples.reset (sampleRate, 0.25);
    delaySamples.setCurrentAndTargetValue (static_cast<float> (sampleRate / 1000.0) * 400.0f);
}

void PingPongDelay::process (float* left, float* right, int numSamples, float timeMs, float feedback,
                             float mixStart, float mixEnd)
{
    const auto samplesPerMs = static_cast<float> (sampleRate / 1000.0);
    delaySamples.setTargetValue (samplesPerMs * timeMs);
    const auto wobble = samplesPerMs * 0.15f;

    if (numSamples <= 0)
        return;

    lfo.startChunk();

    const ChunkRamp mix (mixStart, mixEnd, numSamples);

    // The filter states in locals, written back at the end: the sample stores could otherwise
    // alias them, and every sample would reload them from memory.
    auto lowLeft = lowPassStateLeft, lowRight = lowPassStateRight;
    auto highLeft = highPassStateLeft, highRight = highPassStateRight;
    const auto lowCoef = lowPassCoef, highCoef = highPassCoef;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto mono = (left[i] + right[i]) * 0.5f;
        const auto d = delaySamples.getNextValue();
        const auto r = static_cast<float> (lfo.next());
        const auto t = r * wobble + d;

        const auto echoLeft = leftLine.readCubic (t);
        const auto echoRight = rightLine.readCubic (t);

        // Each line's output, band-limited and scaled by the feedback, feeds the other line.
        lowLeft = echoLeft * feedback * (1.0f - lowCoef) + lowCoef * lowLeft;
        lowRight = echoRight * feedback * (1.0f - lowCoef) + lowCoef * lowRight;
        highRight = lowRight * (1.0f - highCoef) + highCoef * highRight;
        highLeft = lowLeft * (1.0f - highCoef) + highCoef * highLeft;

        leftLine.push (lowRight - highRight + mono);
        rightLine.push (lowLeft - highLeft);

        const auto m = mix (i);
        left[i] += echoLeft * m;
        right[i] += echoRight * m;
    }

    lowPassStateLeft = lowLeft;
    lowPassStateRight = lowRight;
    highPassStateLeft = highLeft;
    highPassStateRight = highRight;
}
