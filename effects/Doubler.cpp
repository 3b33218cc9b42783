#include "effects/Doubler.h"

#include "effects/ChunkRamp.h"

#include <algorithm>
#include <cmath>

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

    // The framework filters assert on a cutoff at or above Nyquist; only absurdly low rates get there.
    const auto belowNyquist = [sampleRate] (float hz) { return std::min (hz, static_cast<float> (0.45 * sampleRate)); };

    crossover.prepare ({ sampleRate, 512, 3 });
    crossover.setCutoffFrequency (belowNyquist (130.0f));

    sideHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    sideHighPass.prepare ({ sampleRate, 512, 1 });
    sideHighPass.setCutoffFrequency (belowNyquist (2500.0f));

    widthState = -1.0f;
    placedWidth = -1.0f;
    silentSamples = 0;
    silenceResetSamples = std::max (1, static_cast<int> (sampleRate));
}

void Doubler::process (const float* input, float* outLeft, float* outRight, int numSamples,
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

    // The running state in locals, written back at the end: the output stores could otherwise
    // alias it, and every sample would reload it from memory.
    auto drift = delayDrift, tone = toneDrift, level = levelDrift;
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

    // The placement gains, recomputed only while the width glides.
    auto placedAt = placedWidth;
    auto cosP = placement[0], sinP = placement[1], cosQ = placement[2], sinQ = placement[3];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = input[i];

        // At 130 Hz the crossover's rounding can keep a residue far below hearing circulating
        // for ever. Once the input has been exactly silent for a second, everything else in
        // the stage is exactly zero too; clearing the framework filters then makes the output
        // exact silence, at a point that does not depend on the block size.
        // The count stops past the reset point: hours of silence must not overflow it.
        silent = x == 0.0f ? (silent > silenceResetSamples ? silent : silent + 1) : 0;

        if (silent == silenceResetSamples)
        {
            crossover.reset();
            sideHighPass.reset();
        }

        currentWidth = currentWidth + (width - currentWidth) * 0.0005f;

        // Take A: four first-order allpasses.
        auto a = x;

        for (int k = 0; k < 4; ++k)
        {
            const auto y = coef[k] * a + x1[k] - coef[k] * y1[k];
            x1[k] = a;
            y1[k] = y;
            a = y;
        }

        // Take B: the drifting delay, four diffusers, the drifting tone tilt.
        delayLine.push (x);
        auto b = delayLine.readCubic (std::max (2.0f, drift.next() * 1.2f * msInSamples + baseDelay));

        for (int k = 0; k < 4; ++k)
            b = diffusers[k].allpass (b, diffuserLength[k], 0.39f);

        toneState = toneState + (b - toneState) * toneSmoothing;
        const auto tilt = tone.next() * 0.18f * 0.5f;
        b = (b - toneState) * (1.0f + tilt) + (1.0f - tilt) * toneState;

        const auto takeB = (level.next() * 0.12f * 0.5f + 1.0f) * b * gainB;
        const auto takeA = a * gainA;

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

        const auto left = cosP * takeB + cosQ * takeA;
        const auto right = sinP * takeB + sinQ * takeA;

        // The side's top end lifted, then everything under 130 Hz taken from the dry input.
        auto side = (left - right) * 0.5f;
        const auto mid = (left + right) * 0.5f;
        side = side + 0.3f * sideHighPass.processSample (0, side);

        float lowX, unusedHigh, unusedLow, highL, highR;
        crossover.processSample (0, x, lowX, unusedHigh);
        crossover.processSample (1, mid + side, unusedLow, highL);
        crossover.processSample (2, mid - side, unusedLow, highR);

        const auto m = mix (i);
        outLeft[i] = (highL * 1.175f + lowX - x) * m + x;
        outRight[i] = (highR * 1.175f + lowX - x) * m + x;
    }

    delayDrift = drift;
    toneDrift = tone;
    levelDrift = level;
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
}
