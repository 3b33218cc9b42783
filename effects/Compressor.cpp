#include "effects/Compressor.h"

#include "effects/ChunkRamp.h"
#include "effects/PortableMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// The side chain's logarithms come from PortableMath: the gain is amplified by the drive after
// the compressor, and must not differ in a bit between Linux and Windows.
float dbToGain (float db) noexcept
{
    return db > -100.0f ? PortableMath::pow10 (db * 0.05f) : 0.0f;
}
} // namespace

void Compressor::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    envelope = 0.0f;
    smoothedGain = 1.0f;
    gainSmoothCoef = static_cast<float> (std::exp (-1.0 / (0.002 * sampleRate)));
    lastAttackMs = -1.0f;
    lastSustain = -1.0f;
}

void Compressor::updateSustain (float sustain)
{
    const auto ratio = sustain * 0.9f + 3.0f;
    slope = 1.0f - 1.0f / ratio;
    thresholdDb = -8.0f - sustain * 3.2f;
    makeupDb = slope * (-thresholdDb) * 0.75f;
    releaseCoef = static_cast<float> (std::exp (-1.0 / ((sustain * 0.04f + 0.12f) * sampleRate)));
    lastSustain = sustain;

    makeupGain = dbToGain (makeupDb);
    // A thousandth below the knee's start in linear terms is 0.009 dB: far beyond any rounding
    // of the dB comparison, so the shortcut never changes a result.
    kneeStartEnvelope = std::pow (10.0f, (thresholdDb - 3.0f) * 0.05f) * 0.999f;
}

void Compressor::process (float* data, int numSamples, float sustain, float attackMs, float levelDb,
                          float blend, float mixStart, float mixEnd)
{
    if (! (attackMs == lastAttackMs))
    {
        attackCoef = static_cast<float> (std::exp (-1.0 / ((attackMs / 1000.0f) * sampleRate)));
        lastAttackMs = attackMs;
    }

    if (! (sustain == lastSustain))
        updateSustain (sustain);

    const auto levelGain = dbToGain (levelDb);
    const ChunkRamp mix (mixStart, mixEnd, numSamples);

    // The running state and the settings in locals: the sample stores could otherwise alias
    // them, and every sample would reload them from memory.
    auto env = envelope, gain = smoothedGain;
    const auto attack = attackCoef, release = releaseCoef, smoothing = gainSmoothCoef;
    const auto threshold = thresholdDb, makeup = makeupDb, kneeStart = kneeStartEnvelope;
    const auto belowKneeGain = makeupGain, reductionSlope = slope;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = data[i];
        const auto magnitude = std::abs (x);
        const auto k = magnitude > env ? attack : release;
        env = (1.0f - k) * magnitude + k * env;

        auto targetGain = belowKneeGain;

        if (env > kneeStart)
        {
            const auto envDb = env > 0.0f ? std::max (20.0f * PortableMath::log10 (env), -100.0f) : -100.0f;
            const auto over = envDb - threshold;
            float reduction = 0.0f;

            if (over > 3.0f)
                reduction = reductionSlope * over;
            else if (over > -3.0f)
                reduction = reductionSlope * (over + 3.0f) * (over + 3.0f) / 12.0f;

            targetGain = dbToGain (makeup - reduction);
        }

        gain = (1.0f - smoothing) * targetGain + smoothing * gain;

        const auto y = (gain * x * blend + (1.0f - blend) * x) * levelGain;
        data[i] = (y - x) * mix (i) + x;
    }

    envelope = env;
    smoothedGain = gain;
}
