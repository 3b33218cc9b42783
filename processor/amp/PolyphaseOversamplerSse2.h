#pragma once

// The baseline path of PolyphaseOversampler, one base sample at a time in SSE2: the fused
// path's stages and states without fused multiply-adds. The oversampler runs these steppers
// over a block on their own; the amplifier runs them in the same loop as its shaping, a few
// base samples apart, so that the stages' recurrences overlap instead of adding up.

#include "processor/Avx2Target.h"
#include "processor/amp/PolyphaseOversampler.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define QUELLAR_OVERSAMPLER_STEPS_SSE2 1
#else
 #define QUELLAR_OVERSAMPLER_STEPS_SSE2 0
#endif

// The steps below are inlined into the loops that use them (QUELLAR_ALWAYS_INLINE), so that no
// call spills the registers.

#if QUELLAR_OVERSAMPLER_STEPS_SSE2

namespace PolyphaseOversamplerSse2
{
using Stage = PolyphaseOversampler::Stage;
using Stages = std::array<Stage, PolyphaseOversampler::numStages>;
using Table = float[PolyphaseOversampler::maxSections][4];
using Previous = float[PolyphaseOversampler::maxSections + 1][4];

// The design's section counts per stage, which these steppers are built for.
constexpr int upCounts[] = { 4, 3, 2 };
constexpr int downCounts[] = { 3, 2, 2 };

// Where a branch ends a section early, the lanes it keeps from before the last section: none,
// the delayed branch's two (up), or the delayed branch's one (down, whose lanes 2 and 3 are
// never read). Known per stage, they take a single move instead of a masked select.
enum class Keep { none, upper, second };
constexpr Keep upKeeps[] = { Keep::upper, Keep::upper, Keep::none };
constexpr Keep downKeeps[] = { Keep::none, Keep::none, Keep::second };

QUELLAR_ALWAYS_INLINE bool keepsAsExpected (const float (&lanes)[4], Keep keep, bool up) noexcept
{
    for (int lane = 0; lane < 4; ++lane)
    {
        std::uint32_t bits;
        std::memcpy (&bits, lanes + lane, sizeof (bits));
        const auto kept = keep == Keep::upper ? lane >= 2 : keep == Keep::second && lane == 1;

        // Down, lanes 2 and 3 carry nothing.
        if ((bits != 0) != kept && (up || lane < 2))
            return false;
    }

    return true;
}

QUELLAR_ALWAYS_INLINE bool hasDesign (const Stages& stages) noexcept
{
    for (size_t n = 0; n < stages.size(); ++n)
        if (stages[n].upSections != upCounts[n] || stages[n].downSections != downCounts[n]
            || ! keepsAsExpected (stages[n].upKeepLanes, upKeeps[n], true)
            || ! keepsAsExpected (stages[n].downKeepLanes, downKeeps[n], false))
            return false;

    return true;
}

// A stage's allpass sections for one direction, with their states in registers. Each section
// is y(n) = x(n-1) + a (x(n) - y(n-1)): one multiply where the framework's form takes two, and
// a recurrence of a subtraction, a multiply and an add, as short as the framework's.
template <int Sections, Keep Kept>
struct Branches
{
    static constexpr auto count = static_cast<size_t> (Sections);

    QUELLAR_ALWAYS_INLINE Branches (const Table& coefficients, const Previous& states) noexcept
    {
        for (size_t j = 0; j < count; ++j)
            a[j] = _mm_load_ps (coefficients[j]);

        for (size_t j = 0; j <= count; ++j)
            previous[j] = _mm_load_ps (states[j]);
    }

    QUELLAR_ALWAYS_INLINE void save (Previous& states) const noexcept
    {
        for (size_t j = 0; j <= count; ++j)
            _mm_store_ps (states[j], previous[j]);
    }

    QUELLAR_ALWAYS_INLINE __m128 run (__m128 x) noexcept
    {
        auto input = x;

        for (size_t j = 0; j < count; ++j)
        {
            input = x;
            const auto y = _mm_add_ps (previous[j], _mm_mul_ps (a[j], _mm_sub_ps (x, previous[j + 1])));
            previous[j] = x;
            x = y;
        }

        previous[count] = x;

        // A branch with one section fewer passes the last section by.
        if constexpr (Kept == Keep::upper)
            return _mm_castpd_ps (_mm_move_sd (_mm_castps_pd (input), _mm_castps_pd (x)));
        else if constexpr (Kept == Keep::second)
            return _mm_move_ss (input, x);
        else
            return x;
    }

    __m128 a[count], previous[count + 1];
};

QUELLAR_ALWAYS_INLINE __m128 low (__m128 v) noexcept  { return _mm_movelh_ps (v, v); }   // v0 v1 v0 v1
QUELLAR_ALWAYS_INLINE __m128 high (__m128 v) noexcept { return _mm_movehl_ps (v, v); }   // v2 v3 v2 v3

// Up: lanes are channel 0 and 1 of the direct branch (even outputs), then of the delayed one
// (odd). Each stage works on what the stage before made one base sample earlier.
template <int S0, int S1, int S2>
struct Up
{
    QUELLAR_ALWAYS_INLINE explicit Up (const Stages& s) noexcept
        : first (s[0].upCoefficients, s[0].upPrevious),
          second (s[1].upCoefficients, s[1].upPrevious),
          third (s[2].upCoefficients, s[2].upPrevious)
    {
    }

    QUELLAR_ALWAYS_INLINE void save (Stages& s) const noexcept
    {
        first.save (s[0].upPrevious);
        second.save (s[1].upPrevious);
        third.save (s[2].upPrevious);
    }

    // The eight samples of each channel of the base sample two steps back.
    QUELLAR_ALWAYS_INLINE void runThird (float* out0, float* out1) noexcept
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

    QUELLAR_ALWAYS_INLINE void runSecond() noexcept
    {
        at4x[0] = second.run (low (at2x));
        at4x[1] = second.run (high (at2x));
    }

    QUELLAR_ALWAYS_INLINE void runFirst (float channel0, float channel1) noexcept
    {
        at2x = first.run (_mm_setr_ps (channel0, channel1, channel0, channel1));
    }

    Branches<S0, upKeeps[0]> first;
    Branches<S1, upKeeps[1]> second;
    Branches<S2, upKeeps[2]> third;
    __m128 at2x = _mm_setzero_ps();
    __m128 at4x[2] = { _mm_setzero_ps(), _mm_setzero_ps() };
};

// Down: the direct branch on even inputs, the delayed one on odd inputs; lanes 2 and 3 carry
// whatever comes (nothing reads them), so that a pair is one unpack.
template <int Sections, Keep Kept>
struct DownBranches : Branches<Sections, Kept>
{
    QUELLAR_ALWAYS_INLINE explicit DownBranches (const Stage& s) noexcept
        : Branches<Sections, Kept> (s.downCoefficients, s.downPrevious), delay (_mm_set_ss (s.downDelay)) {}

    QUELLAR_ALWAYS_INLINE void save (Stage& s) const noexcept
    {
        Branches<Sections, Kept>::save (s.downPrevious);
        s.downDelay = _mm_cvtss_f32 (delay);
    }

    // The output in lane 0.
    QUELLAR_ALWAYS_INLINE __m128 run (__m128 pair) noexcept
    {
        const auto y = Branches<Sections, Kept>::run (pair);
        const auto out = _mm_mul_ss (_mm_add_ss (delay, y), _mm_set_ss (0.5f));
        delay = _mm_shuffle_ps (y, y, 1);
        return out;
    }

    __m128 delay;
};

QUELLAR_ALWAYS_INLINE __m128 loadPair (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }

// The stages from the top down: the third on a base sample's eight inputs, the second a step
// later, the first, which gives the base sample, a step after that.
template <int S0, int S1, int S2>
struct Down
{
    QUELLAR_ALWAYS_INLINE explicit Down (const Stages& s) noexcept
        : third (s[2]), second (s[1]), first (s[0]) {}

    QUELLAR_ALWAYS_INLINE void save (Stages& s) const noexcept
    {
        first.save (s[0]);
        second.save (s[1]);
        third.save (s[2]);
    }

    QUELLAR_ALWAYS_INLINE float runFirst() noexcept { return _mm_cvtss_f32 (first.run (at2x)); }

    QUELLAR_ALWAYS_INLINE void runSecond() noexcept
    {
        const auto a = second.run (at4x[0]);
        const auto b = second.run (at4x[1]);
        at2x = _mm_unpacklo_ps (a, b);
    }

    QUELLAR_ALWAYS_INLINE void runThird (const float* p) noexcept
    {
        const auto a = third.run (loadPair (p));
        const auto b = third.run (loadPair (p + 2));
        const auto c = third.run (loadPair (p + 4));
        const auto d = third.run (loadPair (p + 6));
        at4x[0] = _mm_unpacklo_ps (a, b);
        at4x[1] = _mm_unpacklo_ps (c, d);
    }

    DownBranches<S2, downKeeps[2]> third;
    DownBranches<S1, downKeeps[1]> second;
    DownBranches<S0, downKeeps[0]> first;
    __m128 at2x = _mm_setzero_ps();
    __m128 at4x[2] = { _mm_setzero_ps(), _mm_setzero_ps() };
};

using UpSteps = Up<upCounts[0], upCounts[1], upCounts[2]>;
using DownSteps = Down<downCounts[0], downCounts[1], downCounts[2]>;
} // namespace PolyphaseOversamplerSse2

#endif
