#include "effects/PingPongDelay.h"

#include "effects/ChunkRamp.h"
#include "effects/OnePoleScan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The least of x[0 .. count - 1], four lanes side by side: one chain of comparisons through a
// run would take longer than the rest of its pass.
float leastOf (const float* x, int count) noexcept
{
    auto least = std::numeric_limits<float>::max();
    int n = 0;

    if (count >= 4)
    {
        auto lanes = OnePoleScan::load (x);

        for (n = 4; n + 4 <= count; n += 4)
        {
            const auto v = OnePoleScan::load (x + n);
            lanes = v < lanes ? v : lanes;
        }

        least = std::min (std::min (lanes[0], lanes[1]), std::min (lanes[2], lanes[3]));
    }

    for (; n < count; ++n)
        least = std::min (least, x[n]);

    return least;
}
} // namespace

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

void PingPongDelay::process (float* left, float* right, int numSamples, float timeMs,
                             float feedback, float mixStart, float mixEnd)
{
   #if QUELLAR_AVX2_TARGET
    if (usesAvx2())
        return processAvx2 (left, right, numSamples, timeMs, feedback, mixStart, mixEnd);
   #endif
    processSamples (left, right, numSamples, timeMs, feedback, mixStart, mixEnd);
}

#if QUELLAR_AVX2_TARGET
QUELLAR_AVX2_FLATTEN void PingPongDelay::processAvx2 (float* left, float* right, int numSamples,
                                                      float timeMs, float feedback, float mixStart, float mixEnd)
{
    processSamples (left, right, numSamples, timeMs, feedback, mixStart, mixEnd);
}
#endif

QUELLAR_ALWAYS_INLINE void PingPongDelay::processSamples (float* left, float* right,
                                                          int numSamples, float timeMs, float feedback,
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
    const OnePoleScan lowPass (lowCoef), highPass (highCoef);   // the high-pass subtracts its pole's output

    // At rest (mix 0 all through the chunk) the lines and filters run on exactly as when heard,
    // and the channels are left as they are.
    const auto heard = mixStart != 0.0f || mixEnd != 0.0f;
    float delays[maxRun], echoLeft[maxRun], echoRight[maxRun], intoLeft[maxRun], intoRight[maxRun];

    for (int start = 0; start < numSamples; start += maxRun)
    {
        const auto count = std::min (maxRun, numSamples - start);
        lfo.next (delays, count);

        if (delaySamples.isSmoothing())
        {
            // The glide's next value first: taken inside the sum, it would keep the AVX2 build
            // from fusing the multiply-add as it always has.
            for (int n = 0; n < count; ++n)
            {
                const auto d = delaySamples.getNextValue();
                delays[n] = delays[n] * wobble + d;
            }
        }
        else
        {
            const auto d = delaySamples.getTargetValue();

            for (int n = 0; n < count; ++n)
                delays[n] = delays[n] * wobble + d;
        }

        const auto shortest = leastOf (delays, count);

        // The reads come before the run's pushes; a run shorter than the delay reads none of them.
        const auto readsAhead = static_cast<int> (shortest) >= count + 3;

        if (readsAhead)
        {
            leftLine.readCubicRun (delays, echoLeft, count);
            rightLine.readCubicRun (delays, echoRight, count);
        }

        // With the run's echoes read ahead, its filters have all their inputs: four samples at
        // a time.
        int n = 0;

        if (readsAhead)
        {
            for (; n + 4 <= count; n += 4)
            {
                const auto mono = (OnePoleScan::load (left + start + n) + OnePoleScan::load (right + start + n)) * 0.5f;
                const auto lowL = lowPass (OnePoleScan::load (echoLeft + n) * feedback * (1.0f - lowCoef), lowLeft);
                const auto lowR = lowPass (OnePoleScan::load (echoRight + n) * feedback * (1.0f - lowCoef), lowRight);
                const auto highR = highPass (lowR * (1.0f - highCoef), highRight);
                const auto highL = highPass (lowL * (1.0f - highCoef), highLeft);
                OnePoleScan::store (intoLeft + n, lowR - highR + mono);
                OnePoleScan::store (intoRight + n, lowL - highL);
            }
        }

        for (; n < count; ++n)
        {
            const auto i = start + n;
            const auto mono = (left[i] + right[i]) * 0.5f;

            if (! readsAhead)
            {
                echoLeft[n] = leftLine.readCubic (delays[n]);
                echoRight[n] = rightLine.readCubic (delays[n]);
            }

            // Each line's output, band-limited and scaled by the feedback, feeds the other line.
            lowLeft = echoLeft[n] * feedback * (1.0f - lowCoef) + lowCoef * lowLeft;
            lowRight = echoRight[n] * feedback * (1.0f - lowCoef) + lowCoef * lowRight;
            highRight = lowRight * (1.0f - highCoef) + highCoef * highRight;
            highLeft = lowLeft * (1.0f - highCoef) + highCoef * highLeft;

            intoLeft[n] = lowRight - highRight + mono;
            intoRight[n] = lowLeft - highLeft;

            if (! readsAhead)
            {
                leftLine.push (intoLeft[n]);
                rightLine.push (intoRight[n]);
            }
        }

        if (readsAhead)
        {
            leftLine.pushRun (intoLeft, count);
            rightLine.pushRun (intoRight, count);
        }

        if (! heard)
            continue;

        for (int k = 0; k < count; ++k)
        {
            const auto m = mix (start + k);
            left[start + k] += echoLeft[k] * m;
            right[start + k] += echoRight[k] * m;
        }
    }

    lowPassStateLeft = lowLeft;
    lowPassStateRight = lowRight;
    highPassStateLeft = highLeft;
    highPassStateRight = highRight;
}
