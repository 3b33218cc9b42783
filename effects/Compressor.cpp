#include "effects/Compressor.h"

#include "effects/ChunkRamp.h"
#include "effects/PortableMath.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>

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

float Compressor::reductionFor (float over) const noexcept
{
    if (over > 3.0f)
        return slope * over;

    if (over > -3.0f)
        return slope * (over + 3.0f) * (over + 3.0f) / 12.0f;

    return 0.0f;
}

float Compressor::targetGain (float env) const noexcept
{
    const auto envDb = env > 0.0f ? std::max (20.0f * PortableMath::log10 (env), -100.0f) : -100.0f;
    return dbToGain (makeupDb - reductionFor (envDb - thresholdDb));
}

// Four at a time, each lane worked out as targetGain and reductionFor do it.
template <bool avx2Form>
QUELLAR_ALWAYS_INLINE void Compressor::findTargets (const float* envelopes, float* targets, int count) const noexcept
{
    const auto kneeStart = kneeStartEnvelope, belowKneeGain = makeupGain;
    constexpr auto largest = std::numeric_limits<float>::max();

    const auto thresholdLanes = _mm_set1_ps (thresholdDb), makeupLanes = _mm_set1_ps (makeupDb);
    const auto slopeLanes = _mm_set1_ps (slope), kneeStartLanes = _mm_set1_ps (kneeStart);
    const auto belowKneeLanes = _mm_set1_ps (belowKneeGain), three = _mm_set1_ps (3.0f);

    const auto four = [&] (const float* e4, float* t4)
    {
        const auto e = _mm_loadu_ps (e4);
        const auto above = _mm_cmpgt_ps (e, kneeStartLanes);

        if (_mm_movemask_ps (above) == 0)
        {
            _mm_storeu_ps (t4, belowKneeLanes);
            return;
        }

        // The logarithms of all four; those of envelopes under the knee's start go unused.
        __m128 logs;

        if constexpr (avx2Form)
            logs = reinterpret_cast<__m128> (PortableMath::Lanes4::log10 (reinterpret_cast<PortableMath::Lanes4::Floats> (e)));
        else
            logs = _mm_movelh_ps (_mm_cvtpd_ps (PortableMath::Lanes::log10 (_mm_cvtps_pd (e))),
                                  _mm_cvtpd_ps (PortableMath::Lanes::log10 (_mm_cvtps_pd (_mm_movehl_ps (e, e)))));

        const auto over = _mm_sub_ps (_mm_max_ps (_mm_mul_ps (_mm_set1_ps (20.0f), logs), _mm_set1_ps (-100.0f)), thresholdLanes);
        const auto overKnee = _mm_add_ps (over, three);
        const auto inKnee = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (slopeLanes, overKnee), overKnee), _mm_set1_ps (12.0f));
        const auto beyond = _mm_cmpgt_ps (over, three);
        const auto reduction = _mm_or_ps (_mm_and_ps (beyond, _mm_mul_ps (slopeLanes, over)),
                                          _mm_andnot_ps (beyond, _mm_and_ps (_mm_cmpgt_ps (over, _mm_sub_ps (_mm_setzero_ps(), three)), inKnee)));
        const auto db = _mm_sub_ps (makeupLanes, reduction);

        // An envelope beyond the floats (an infinite input), or a gain of 0 in place of the
        // power: the one-sample path.
        const auto usual = _mm_and_ps (_mm_cmple_ps (e, _mm_set1_ps (largest)), _mm_cmpgt_ps (db, _mm_set1_ps (-100.0f)));

        if (_mm_movemask_ps (_mm_andnot_ps (usual, above)) != 0)
        {
            for (int k = 0; k < 4; ++k)
                t4[k] = e4[k] > kneeStart ? targetGain (e4[k]) : belowKneeGain;

            return;
        }

        const auto scaled = _mm_mul_ps (db, _mm_set1_ps (0.05f));
        __m128 gains;

        if constexpr (avx2Form)
            gains = reinterpret_cast<__m128> (PortableMath::Lanes4::pow10 (reinterpret_cast<PortableMath::Lanes4::Floats> (scaled)));
        else
            gains = _mm_movelh_ps (_mm_cvtpd_ps (PortableMath::Lanes::pow10 (_mm_cvtps_pd (scaled))),
                                   _mm_cvtpd_ps (PortableMath::Lanes::pow10 (_mm_cvtps_pd (_mm_movehl_ps (scaled, scaled)))));

        _mm_storeu_ps (t4, _mm_or_ps (_mm_and_ps (above, gains), _mm_andnot_ps (above, belowKneeLanes)));
    };

    int i = 0;

    for (; i + 4 <= count; i += 4)
        four (envelopes + i, targets + i);

    // The rest through the same arithmetic, so that no sample's gain depends on where a run
    // ends: the builds that fuse multiply-adds fuse them alike in every sample.
    if (i < count)
    {
        float e4[4], t4[4];

        for (int k = 0; k < 4; ++k)
            e4[k] = envelopes[std::min (i + k, count - 1)];

        four (e4, t4);
        std::copy (t4, t4 + (count - i), targets + i);
    }
}

void Compressor::process (float* data, int numSamples, float sustain, float attackMs,
                          float levelDb, float blend, float mixStart, float mixEnd)
{
   #if QUELLAR_AVX2_TARGET
    if (usesAvx2())
        return processAvx2 (data, numSamples, sustain, attackMs, levelDb, blend, mixStart, mixEnd);
   #endif
    processSamples<false> (data, numSamples, sustain, attackMs, levelDb, blend, mixStart, mixEnd);
}

#if QUELLAR_AVX2_TARGET
QUELLAR_AVX2_FLATTEN void Compressor::processAvx2 (float* data, int numSamples, float sustain,
                                                   float attackMs, float levelDb, float blend, float mixStart, float mixEnd)
{
    processSamples<true> (data, numSamples, sustain, attackMs, levelDb, blend, mixStart, mixEnd);
}
#endif

template <bool avx2Form>
QUELLAR_ALWAYS_INLINE void Compressor::processSamples (float* data, int numSamples, float sustain,
                                                       float attackMs, float levelDb,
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

    // In runs: the envelope's recurrence, then the run's target gains four at a time (their
    // logarithms and powers do not depend on each other), then the gain's smoothing and the
    // output. The envelope of one run and the output of the run before it share a pass, so that
    // their two chains from sample to sample overlap. Every value is the one that sample after
    // sample gives.
    float envelopes[maxRun], targets[maxRun];

    const auto follow = [&] (const float* x, int n)
    {
        // Both candidates ahead of the comparison: the chain is one multiply-add and a choice.
        const auto magnitude = std::abs (x[n]);
        const auto attacked = (1.0f - attack) * magnitude + attack * env;
        const auto released = (1.0f - release) * magnitude + release * env;
        env = magnitude > env ? attacked : released;
        envelopes[n] = env;
    };

    const auto apply = [&] (float* x, int n, int index)
    {
        gain = (1.0f - smoothing) * targets[n] + smoothing * gain;

        const auto y = (gain * x[n] * blend + (1.0f - blend) * x[n]) * levelGain;
        x[n] = (y - x[n]) * mix (index) + x[n];
    };

    int previousStart = 0, previousCount = 0;

    for (int start = 0; start < numSamples; start += maxRun)
    {
        const auto count = std::min (maxRun, numSamples - start);
        const auto* x = data + start;
        auto* previous = data + previousStart;
        int n = 0;

        for (; n < std::min (count, previousCount); ++n)
        {
            follow (x, n);
            apply (previous, n, previousStart + n);
        }

        for (int k = n; k < count; ++k)
            follow (x, k);

        for (int k = n; k < previousCount; ++k)
            apply (previous, k, previousStart + k);

        findTargets<avx2Form> (envelopes, targets, count);
        previousStart = start;
        previousCount = count;
    }

    for (int n = 0; n < previousCount; ++n)
        apply (data + previousStart, n, previousStart + n);

    envelope = env;
    smoothedGain = gain;
}
