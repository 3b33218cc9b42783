#pragma once

#include "effects/StageCodePath.h"

// "Comp / Sustain": a feed-forward peak compressor with a 6 dB soft knee, in front of the drive.
// Sustain sets threshold, ratio, make-up gain and release together.
class Compressor : public StageCodePath
{
public:
    void prepare (double newSampleRate);

    // In place. blend mixes the compressed and the dry signal; the on/off mix moves linearly from
    // mixStart to mixEnd across the chunk.
    void process (float* data, int numSamples, float sustain, float attackMs, float levelDb,
                  float blend, float mixStart, float mixEnd);

private:
    // process, built for AVX2 and FMA, and the body that both builds inline (each with the
    // side chain's lanes that are quicker for it).
    void processAvx2 (float* data, int numSamples, float sustain, float attackMs, float levelDb,
                      float blend, float mixStart, float mixEnd);
    template <bool avx2Form>
    void processSamples (float* data, int numSamples, float sustain, float attackMs, float levelDb,
                         float blend, float mixStart, float mixEnd);

    void updateSustain (float sustain);
    float reductionFor (float overThresholdDb) const noexcept;
    float targetGain (float envelope) const noexcept; // for an envelope above the knee's start
    template <bool avx2Form>
    void findTargets (const float* envelopes, float* targets, int count) const noexcept;

    static constexpr int maxRun = 32;

    double sampleRate = 48000.0;
    float envelope = 0.0f;
    float smoothedGain = 1.0f;
    float gainSmoothCoef = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float thresholdDb = -20.0f;
    float makeupDb = 0.0f;
    float lastAttackMs = -1.0f;
    float lastSustain = -1.0f;

    // Follow sustain: the gain below the knee, where no log or power is needed, and the
    // envelope under which the knee surely has not started.
    float slope = 0.75f;
    float makeupGain = 1.0f;
    float kneeStartEnvelope = 0.0f;
};
