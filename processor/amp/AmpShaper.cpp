/*
 * Runs the amplifier's shaping stages over whole blocks, each setting gliding linearly so that
 * sample k uses start + (k + 1) x step. Where the SSE2 fast tanh is built, each stage takes four
 * samples per pass, with a vector of sample indices that steps by four. A scalar loop then
 * finishes the remaining zero to three samples with the same glide formula through valueAt, so
 * both paths agree on which setting each sample gets.
 */
#include "processor/amp/AmpShaper.h"

#include "processor/amp/FastTanh.h"

#include <cmath>

namespace
{
// Beyond this the curve is 1 in single precision; limiting c keeps c^4 from overflowing,
// which would turn a huge input into silence.
constexpr float cleanLimit = 1.0e4f;

// Computed with the same approximation the scalar loop uses, so in that loop a zero input gives
// exactly zero output.
const float firstStageOffset = FastTanh::tanh (0.25f);

inline float valueAt (AmpShaper::Glide g, int k) noexcept
{
    // Uses k + 1, not k, so with step = (to - from) / n the last sample lands on to: from 1 to 2
    // over 4 samples gives 1.25, 1.5, 1.75, 2.
    return g.start + static_cast<float> (k + 1) * g.step;
}

#if QUELLAR_FAST_TANH_SSE2
// The glide's values for four samples at a time: start + (k + 1) x step, with k + 1 held as
// exact integers in a vector that steps by four.
struct GlideLanes
{
    explicit GlideLanes (AmpShaper::Glide g) noexcept
        : start (_mm_set1_ps (g.start)), step (_mm_set1_ps (g.step)) {}

    __m128 at (__m128 index) const noexcept { return _mm_add_ps (start, _mm_mul_ps (index, step)); }

    __m128 start, step;
};

// _mm_set_ps lists lanes from high to low, so lane 0 holds 1, which is k + 1 for k = 0.
inline __m128 firstIndices() noexcept { return _mm_set_ps (4.0f, 3.0f, 2.0f, 1.0f); }
inline __m128 nextIndices (__m128 index) noexcept { return _mm_add_ps (index, _mm_set1_ps (4.0f)); }
#endif
} // namespace

AmpShaper::Glide AmpShaper::glide (float from, float to, int numSamples) noexcept
{
    // An empty block gets no step, which avoids a division by zero; the glide then simply stays at
    // from.
    return { from, numSamples > 0 ? (to - from) / static_cast<float> (numSamples) : 0.0f };
}

void AmpShaper::firstStage (float* data, int numSamples, Glide drive) noexcept
{
    int k = 0;

   #if QUELLAR_FAST_TANH_SSE2
    const auto offset = _mm_set1_ps (0.25f);
    const auto dc = _mm_set1_ps (firstStageOffset);
    const GlideLanes lanes (drive);
    auto index = firstIndices();

    // Runs only while four whole samples remain: ten samples are two vector passes here and two
    // scalar ones below.
    for (; k + 4 <= numSamples; k += 4, index = nextIndices (index))
    {
        const auto x = _mm_add_ps (_mm_mul_ps (lanes.at (index), _mm_loadu_ps (data + k)), offset);
        _mm_storeu_ps (data + k, _mm_sub_ps (FastTanh::tanh4 (x), dc));
    }
   #endif

    for (; k < numSamples; ++k)
        data[k] = FastTanh::tanh (valueAt (drive, k) * data[k] + 0.25f) - firstStageOffset;
}

void AmpShaper::secondStage (float* data, int numSamples, Glide drive, int firstIndex) noexcept
{
    int k = 0;

   #if QUELLAR_FAST_TANH_SSE2
    const GlideLanes lanes (drive);
    // Shifts every lane's index by firstIndex, so a part that starts mid-block picks up the glide
    // where the earlier part stopped.
    auto index = _mm_add_ps (firstIndices(), _mm_set1_ps (static_cast<float> (firstIndex)));

    for (; k + 4 <= numSamples; k += 4, index = nextIndices (index))
        _mm_storeu_ps (data + k, FastTanh::tanh4 (_mm_mul_ps (lanes.at (index), _mm_loadu_ps (data + k))));
   #endif

    for (; k < numSamples; ++k)
        data[k] = FastTanh::tanh (valueAt (drive, firstIndex + k) * data[k]);
}

float AmpShaper::cleanCurve (float c) noexcept
{
    // A NaN fails this test and becomes cleanLimit, so the curve returns about 1 instead of NaN;
    // the SSE2 min and max below send it to the upper bound in the same way.
    c = c < cleanLimit ? c : cleanLimit;
    c = c > -cleanLimit ? c : -cleanLimit;
    const auto c2 = c * c;
    // Two square roots make the fourth root: c = 1 gives 1 / 2^(1/4), about 0.84.
    return c / std::sqrt (std::sqrt (c2 * c2 + 1.0f));
}

void AmpShaper::cleanAndMix (float* distortion, const float* clean, int numSamples,
                             Glide cleanDrive, Glide cleanOutput, Glide mix) noexcept
{
    int k = 0;

   #if QUELLAR_FAST_TANH_SSE2
    const auto one = _mm_set1_ps (1.0f);
    const auto upper = _mm_set1_ps (cleanLimit);
    const auto lower = _mm_set1_ps (-cleanLimit);
    const GlideLanes driveLanes (cleanDrive), outputLanes (cleanOutput), mixLanes (mix);
    auto index = firstIndices();

    for (; k + 4 <= numSamples; k += 4, index = nextIndices (index))
    {
        auto c = _mm_mul_ps (driveLanes.at (index), _mm_loadu_ps (clean + k));
        c = _mm_max_ps (_mm_min_ps (c, upper), lower);
        const auto c2 = _mm_mul_ps (c, c);
        c = _mm_div_ps (c, _mm_sqrt_ps (_mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (c2, c2), one))));
        c = _mm_mul_ps (c, outputLanes.at (index));

        const auto d = _mm_loadu_ps (distortion + k);
        // Computes d + mix x (c - d) with one multiply: mix 0 keeps the distortion, and mix 1
        // gives the clean channel alone.
        _mm_storeu_ps (distortion + k, _mm_add_ps (d, _mm_mul_ps (mixLanes.at (index), _mm_sub_ps (c, d))));
    }
   #endif

    for (; k < numSamples; ++k)
    {
        const auto c = cleanCurve (valueAt (cleanDrive, k) * clean[k]) * valueAt (cleanOutput, k);
        distortion[k] = distortion[k] + valueAt (mix, k) * (c - distortion[k]);
    }
}
