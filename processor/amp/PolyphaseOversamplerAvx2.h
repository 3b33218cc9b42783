#pragma once

// The fused path of PolyphaseOversampler, one base sample at a time: for the files built for
// AVX2 and FMA only. The oversampler runs these steppers over a block on their own; the
// amplifier runs them in the same loop as its shaping, a few base samples apart.

#include "processor/Avx2Target.h"
#include "processor/amp/PolyphaseOversampler.h"
#include "processor/amp/PolyphaseOversamplerSse2.h"

#if QUELLAR_AVX2_TARGET

namespace PolyphaseOversamplerAvx2
{
using Stage = PolyphaseOversampler::Stage;
using Stages = std::array<Stage, PolyphaseOversampler::numStages>;
constexpr int maxSections = PolyphaseOversampler::maxSections;
using Coefficients = float[maxSections][4];
using Previous = float[maxSections + 1][4];

// The design the fused path is built for: the baseline steppers' section counts and the lanes
// their shorter branches keep.
using PolyphaseOversamplerSse2::downCounts;
using PolyphaseOversamplerSse2::downKeeps;
using PolyphaseOversamplerSse2::Keep;
using PolyphaseOversamplerSse2::upCounts;
using PolyphaseOversamplerSse2::upKeeps;

inline bool hasFusedDesign (const Stages& stages) noexcept
{
    return PolyphaseOversamplerSse2::hasDesign (stages);
}

// A stage's allpass sections for one direction, with their states in registers. Each section
// is y(n) = a x(n) + x(n-1) - a y(n-1): only the last multiply-add waits on the sample before,
// where the framework's form waits on three operations. OneMultiply takes it as
// a (x(n) - y(n-1)) + x(n-1): a subtraction off the multiply-add units, for a longer wait on
// the sample before, where a stage runs few samples a step and so has room for it.
template <int Sections, Keep Kept, bool OneMultiply = false>
struct Branches
{
    static constexpr auto count = static_cast<size_t> (Sections);

    QUELLAR_AVX2_INLINE Branches (const Coefficients& coefficients, const Previous& states) noexcept
    {
        for (size_t j = 0; j < count; ++j)
            a[j] = _mm_load_ps (coefficients[j]);

        for (size_t j = 0; j <= count; ++j)
            previous[j] = _mm_load_ps (states[j]);
    }

    QUELLAR_AVX2_INLINE void save (Previous& states) const noexcept
    {
        for (size_t j = 0; j <= count; ++j)
            _mm_store_ps (states[j], previous[j]);
    }

    QUELLAR_AVX2_INLINE __m128 run (__m128 x) noexcept
    {
        auto input = x;

        for (size_t j = 0; j < count; ++j)
        {
            input = x;
            const auto y = OneMultiply ? _mm_fmadd_ps (a[j], _mm_sub_ps (x, previous[j + 1]), previous[j])
                                       : _mm_fnmadd_ps (a[j], previous[j + 1], _mm_fmadd_ps (a[j], x, previous[j]));
            previous[j] = x;
            x = y;
        }

        previous[count] = x;

        // A branch with one section fewer passes the last section by.
        if constexpr (Kept == Keep::upper)
            return _mm_blend_ps (x, input, 0xc);
        else if constexpr (Kept == Keep::second)
            return _mm_blend_ps (x, input, 0x2);
        else
            return x;
    }

    __m128 a[count], previous[count + 1];
};

QUELLAR_AVX2_INLINE __m128 low (__m128 v) noexcept  { return _mm_movelh_ps (v, v); }   // v0 v1 v0 v1
QUELLAR_AVX2_INLINE __m128 high (__m128 v) noexcept { return _mm_movehl_ps (v, v); }   // v2 v3 v2 v3

// Up: lanes are channel 0 and 1 of the direct branch (even outputs), then of the delayed one
// (odd). Each stage works on what the stage before made one base sample earlier, so a block
// of base samples runs its three stages at t (first), t - 1 (second) and t - 2 (third).
template <int S0, int S1, int S2>
struct Up
{
    QUELLAR_AVX2_INLINE explicit Up (const Stages& s) noexcept
        : first (s[0].upCoefficients, s[0].upPrevious),
          second (s[1].upCoefficients, s[1].upPrevious),
          third (s[2].upCoefficients, s[2].upPrevious)
    {
    }

    QUELLAR_AVX2_INLINE void save (Stages& s) const noexcept
    {
        first.save (s[0].upPrevious);
        second.save (s[1].upPrevious);
        third.save (s[2].upPrevious);
    }

    // The eight samples of each channel of the base sample two steps back.
    QUELLAR_AVX2_INLINE void runThird (float* out0, float* out1) noexcept
    {
        const auto y0 = third.run (low (at4x[0]));
        const auto y1 = third.run (high (at4x[0]));
        const auto y2 = third.run (low (at4x[1]));
        const auto y3 = third.run (high (at4x[1]));
        _mm_storeu_ps (out0,     _mm_shuffle_ps (y0, y1, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (out0 + 4, _mm_shuffle_ps (y2, y3, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (out1,     _mm_shuffle_ps (y0, y1, _MM_SHUFFLE (3, 1, 3, 1)));
        _mm_storeu_ps (out1 + 4, _mm_shuffle_ps (y2, y3, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    QUELLAR_AVX2_INLINE void runSecond() noexcept
    {
        at4x[0] = second.run (low (at2x));
        at4x[1] = second.run (high (at2x));
    }

    QUELLAR_AVX2_INLINE void runFirst (float channel0, float channel1) noexcept
    {
        at2x = first.run (_mm_setr_ps (channel0, channel1, channel0, channel1));
    }

    Branches<S0, upKeeps[0], true> first;
    Branches<S1, upKeeps[1], true> second;
    Branches<S2, upKeeps[2]> third;
    __m128 at2x = _mm_setzero_ps();
    __m128 at4x[2] = { _mm_setzero_ps(), _mm_setzero_ps() };
};

// Down: the direct branch on even inputs, the delayed one on odd inputs; the other two lanes
// idle.
template <int Sections, Keep Kept, bool OneMultiply = false>
struct DownBranches : Branches<Sections, Kept, OneMultiply>
{
    QUELLAR_AVX2_INLINE explicit DownBranches (const Stage& s) noexcept
        : Branches<Sections, Kept, OneMultiply> (s.downCoefficients, s.downPrevious), delay (s.downDelay) {}

    QUELLAR_AVX2_INLINE void save (Stage& s) const noexcept
    {
        Branches<Sections, Kept, OneMultiply>::save (s.downPrevious);
        s.downDelay = delay;
    }

    QUELLAR_AVX2_INLINE float run (__m128 pair) noexcept
    {
        const auto y = Branches<Sections, Kept, OneMultiply>::run (pair);
        const auto out = (delay + _mm_cvtss_f32 (y)) * 0.5f;
        delay = _mm_cvtss_f32 (_mm_movehdup_ps (y));
        return out;
    }

    float delay;
};

QUELLAR_AVX2_INLINE __m128 pair (float a, float b) noexcept   { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); }
QUELLAR_AVX2_INLINE __m128 loadPair (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }

// The stages from the top down: the third on a base sample's eight inputs at t, the second at
// t - 1, the first, which gives the base sample, at t - 2.
template <int S0, int S1, int S2>
struct Down
{
    QUELLAR_AVX2_INLINE explicit Down (const Stages& s) noexcept
        : third (s[2]), second (s[1]), first (s[0]) {}

    QUELLAR_AVX2_INLINE void save (Stages& s) const noexcept
    {
        first.save (s[0]);
        second.save (s[1]);
        third.save (s[2]);
    }

    QUELLAR_AVX2_INLINE float runFirst() noexcept { return first.run (at2x); }

    QUELLAR_AVX2_INLINE void runSecond() noexcept
    {
        const auto a = second.run (at4x[0]);
        const auto b = second.run (at4x[1]);
        at2x = pair (a, b);
    }

    QUELLAR_AVX2_INLINE void runThird (const float* p) noexcept
    {
        const auto a = third.run (loadPair (p));
        const auto b = third.run (loadPair (p + 2));
        const auto c = third.run (loadPair (p + 4));
        const auto d = third.run (loadPair (p + 6));
        at4x[0] = pair (a, b);
        at4x[1] = pair (c, d);
    }

    DownBranches<S2, downKeeps[2]> third;
    DownBranches<S1, downKeeps[1], true> second;
    DownBranches<S0, downKeeps[0], true> first;
    __m128 at2x = _mm_setzero_ps();
    __m128 at4x[2] = { _mm_setzero_ps(), _mm_setzero_ps() };
};

using UpFused = Up<upCounts[0], upCounts[1], upCounts[2]>;
using DownFused = Down<downCounts[0], downCounts[1], downCounts[2]>;
} // namespace PolyphaseOversamplerAvx2

#endif
