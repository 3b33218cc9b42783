// The fused path of PolyphaseOversampler: compiled for AVX2 and FMA function by function, and
// chosen only where the processor reports both.

#include "processor/PolyphaseOversampler.h"

#include "processor/Avx2Target.h"

#if QUELLAR_AVX2_TARGET

namespace
{
using Stage = PolyphaseOversampler::Stage;
using Stages = std::array<Stage, PolyphaseOversampler::numStages>;
constexpr int maxSections = PolyphaseOversampler::maxSections;
using Coefficients = float[maxSections][4];
using Previous = float[maxSections + 1][4];

// A stage's allpass sections for one direction, with their states in registers. Each section
// is y(n) = a x(n) + x(n-1) - a y(n-1): only the last multiply-add waits on the sample before,
// where the framework's form waits on three operations.
template <int Sections>
struct Branches
{
    static constexpr auto count = static_cast<size_t> (Sections);

    QUELLAR_AVX2_INLINE Branches (const Coefficients& coefficients, const Previous& states, const float (&keepLanes)[4]) noexcept
        : keep (_mm_load_ps (keepLanes))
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
            const auto y = _mm_fnmadd_ps (a[j], previous[j + 1], _mm_fmadd_ps (a[j], x, previous[j]));
            previous[j] = x;
            x = y;
        }

        previous[count] = x;

        // A branch with one section fewer passes the last section by.
        return _mm_blendv_ps (x, input, keep);
    }

    __m128 a[Sections], previous[Sections + 1], keep;
};

QUELLAR_AVX2_INLINE __m128 low (__m128 v) noexcept  { return _mm_movelh_ps (v, v); }   // v0 v1 v0 v1
QUELLAR_AVX2_INLINE __m128 high (__m128 v) noexcept { return _mm_movehl_ps (v, v); }   // v2 v3 v2 v3

// Lanes: channel 0 and 1 of the direct branch (even outputs), then of the delayed one (odd).
// Each stage works on what the stage before made one base sample earlier, so the three
// recurrences run side by side; the loop runs two samples on to finish the block.
template <int S0, int S1, int S2>
QUELLAR_AVX2 void upFused (Stages& stages, const float* channel0, const float* channel1,
                           float* out0, float* out1, int numSamples) noexcept
{
    Branches<S0> first (stages[0].upCoefficients, stages[0].upPrevious, stages[0].upKeepLanes);
    Branches<S1> second (stages[1].upCoefficients, stages[1].upPrevious, stages[1].upKeepLanes);
    Branches<S2> third (stages[2].upCoefficients, stages[2].upPrevious, stages[2].upKeepLanes);
    auto at2x = _mm_setzero_ps();
    __m128 at4x[2] = { _mm_setzero_ps(), _mm_setzero_ps() };

    for (int t = 0; t < numSamples + 2; ++t)
    {
        if (t >= 2)
        {
            const auto i = 8 * (t - 2);
            const auto y0 = third.run (low (at4x[0]));
            const auto y1 = third.run (high (at4x[0]));
            const auto y2 = third.run (low (at4x[1]));
            const auto y3 = third.run (high (at4x[1]));
            _mm_storeu_ps (out0 + i,     _mm_shuffle_ps (y0, y1, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (out0 + i + 4, _mm_shuffle_ps (y2, y3, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (out1 + i,     _mm_shuffle_ps (y0, y1, _MM_SHUFFLE (3, 1, 3, 1)));
            _mm_storeu_ps (out1 + i + 4, _mm_shuffle_ps (y2, y3, _MM_SHUFFLE (3, 1, 3, 1)));
        }

        if (t >= 1 && t <= numSamples)
        {
            at4x[0] = second.run (low (at2x));
            at4x[1] = second.run (high (at2x));
        }

        if (t < numSamples)
            at2x = first.run (_mm_setr_ps (channel0[t], channel1[t], channel0[t], channel1[t]));
    }

    first.save (stages[0].upPrevious);
    second.save (stages[1].upPrevious);
    third.save (stages[2].upPrevious);
}

// Lanes: the direct branch on even inputs, the delayed one on odd inputs; the other two idle.
template <int Sections>
struct DownBranches : Branches<Sections>
{
    QUELLAR_AVX2_INLINE DownBranches (Stage& s) noexcept
        : Branches<Sections> (s.downCoefficients, s.downPrevious, s.downKeepLanes), delay (s.downDelay) {}

    QUELLAR_AVX2_INLINE void save (Stage& s) const noexcept
    {
        Branches<Sections>::save (s.downPrevious);
        s.downDelay = delay;
    }

    QUELLAR_AVX2_INLINE float run (__m128 pair) noexcept
    {
        const auto y = Branches<Sections>::run (pair);
        const auto out = (delay + _mm_cvtss_f32 (y)) * 0.5f;
        delay = _mm_cvtss_f32 (_mm_movehdup_ps (y));
        return out;
    }

    float delay;
};

QUELLAR_AVX2_INLINE __m128 pair (float a, float b) noexcept   { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); }
QUELLAR_AVX2_INLINE __m128 loadPair (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }

template <int S0, int S1, int S2>
QUELLAR_AVX2 void downFused (Stages& stages, const float* in, float* output, int numSamples) noexcept
{
    DownBranches<S2> third (stages[2]);
    DownBranches<S1> second (stages[1]);
    DownBranches<S0> first (stages[0]);
    auto at2x = _mm_setzero_ps();
    __m128 at4x[2] = { _mm_setzero_ps(), _mm_setzero_ps() };

    for (int t = 0; t < numSamples + 2; ++t)
    {
        if (t >= 2)
            output[t - 2] = first.run (at2x);

        if (t >= 1 && t <= numSamples)
        {
            const auto a = second.run (at4x[0]);
            const auto b = second.run (at4x[1]);
            at2x = pair (a, b);
        }

        if (t < numSamples)
        {
            const auto* p = in + 8 * t;
            const auto a = third.run (loadPair (p));
            const auto b = third.run (loadPair (p + 2));
            const auto c = third.run (loadPair (p + 4));
            const auto d = third.run (loadPair (p + 6));
            at4x[0] = pair (a, b);
            at4x[1] = pair (c, d);
        }
    }

    first.save (stages[0]);
    second.save (stages[1]);
    third.save (stages[2]);
}

// The design's section counts per stage, which the fused loops are built for.
constexpr int upCounts[] = { 4, 3, 2 };
constexpr int downCounts[] = { 3, 2, 2 };
} // namespace

bool PolyphaseOversampler::processSamplesUpFused (const float* channel0, const float* channel1, int numSamples) noexcept
{
    for (int n = 0; n < numStages; ++n)
        if (stages[static_cast<size_t> (n)].upSections != upCounts[n])
            return false;

    upFused<upCounts[0], upCounts[1], upCounts[2]> (stages, channel0, channel1,
                                                      upsampled.getWritePointer (0), upsampled.getWritePointer (1), numSamples);
    return true;
}

bool PolyphaseOversampler::processSamplesDownFused (float* output, int numSamples) noexcept
{
    for (int n = 0; n < numStages; ++n)
        if (stages[static_cast<size_t> (n)].downSections != downCounts[n])
            return false;

    downFused<downCounts[0], downCounts[1], downCounts[2]> (stages, upsampled.getReadPointer (0), output, numSamples);
    return true;
}

#else

bool PolyphaseOversampler::processSamplesUpFused (const float*, const float*, int) noexcept { return false; }
bool PolyphaseOversampler::processSamplesDownFused (float*, int) noexcept                 { return false; }

#endif
