// The AVX2 path of OversampledAmplifier: compiled for AVX2 and FMA function by function, and
// called only where the processor reports both.

#include "processor/OversampledAmplifier.h"

#include "processor/Avx2Target.h"
#include "processor/FastTanh.h"

#if QUELLAR_AVX2_TARGET

#include "processor/BlockCascadeAvx2.h"

namespace
{
using BlockCascadeAvx2::runBlock;
constexpr int lanes = BlockCascade::blockLength;

// 1 / d and 1 / sqrt (w) from the processor's estimates and a Newton step each: within a few
// units of the last place, without the divider's long wait.
QUELLAR_AVX2_INLINE __m256 reciprocal (__m256 d) noexcept
{
    const auto r = _mm256_rcp_ps (d);
    return _mm256_mul_ps (r, _mm256_fnmadd_ps (d, r, _mm256_set1_ps (2.0f)));
}

QUELLAR_AVX2_INLINE __m256 inverseSquareRoot (__m256 w) noexcept
{
    const auto r = _mm256_rsqrt_ps (w);
    const auto wr2 = _mm256_mul_ps (_mm256_mul_ps (w, r), r);
    return _mm256_mul_ps (_mm256_mul_ps (r, _mm256_set1_ps (0.5f)), _mm256_sub_ps (_mm256_set1_ps (3.0f), wr2));
}

QUELLAR_AVX2_INLINE __m256 tanh8 (__m256 x) noexcept
{
    using namespace FastTanh::detail;

    x = _mm256_min_ps (x, _mm256_set1_ps (clampLimit));
    x = _mm256_max_ps (x, _mm256_set1_ps (-clampLimit));

    const auto one = _mm256_set1_ps (1.0f);
    const auto y = _mm256_add_ps (x, x);
    const auto magic = _mm256_set1_ps (roundMagic);
    const auto n = _mm256_sub_ps (_mm256_fmadd_ps (y, _mm256_set1_ps (log2e), magic), magic);
    const auto r = _mm256_fnmadd_ps (n, _mm256_set1_ps (ln2Lo), _mm256_fnmadd_ps (n, _mm256_set1_ps (ln2Hi), y));
    auto p = _mm256_set1_ps (e7);
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (e6));
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (e5));
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (e4));
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (e3));
    p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (e2));
    p = _mm256_fmadd_ps (p, r, one);
    p = _mm256_fmadd_ps (p, r, one);
    const auto exponent = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n), _mm256_set1_epi32 (127)), 23);
    const auto large = _mm256_fnmadd_ps (_mm256_set1_ps (2.0f),
                                         reciprocal (_mm256_fmadd_ps (p, _mm256_castsi256_ps (exponent), one)), one);

    const auto x2 = _mm256_mul_ps (x, x);
    auto q = _mm256_set1_ps (t9);
    q = _mm256_fmadd_ps (q, x2, _mm256_set1_ps (t7));
    q = _mm256_fmadd_ps (q, x2, _mm256_set1_ps (t5));
    q = _mm256_fmadd_ps (q, x2, _mm256_set1_ps (t3));
    const auto small = _mm256_fmadd_ps (x, _mm256_mul_ps (x2, q), x);

    const auto magnitude = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x);
    const auto useSmall = _mm256_cmp_ps (magnitude, _mm256_set1_ps (smallLimit), _CMP_LT_OQ);
    return _mm256_blendv_ps (large, small, useSmall);
}

// The glide's values for eight samples: start + (k + 1) x step.
struct GlideLanes
{
    QUELLAR_AVX2_INLINE explicit GlideLanes (AmpShaper::Glide g) noexcept
        : start (_mm256_set1_ps (g.start)), step (_mm256_set1_ps (g.step)) {}

    QUELLAR_AVX2_INLINE __m256 at (__m256 index) const noexcept { return _mm256_fmadd_ps (index, step, start); }

    __m256 start, step;
};

template <int InterOrder, int PostOrder>
QUELLAR_AVX2 void shapeBlocks (float* u, const float* v, int n, const OversampledAmplifier::Glides& glides,
                               BlockCascade& inter, BlockCascade& post) noexcept
{
    const GlideLanes drive (glides.drive), stage2 (glides.stage2Drive), cleanDrive (glides.cleanDrive),
                     cleanOutput (glides.cleanOutput), mix (glides.mix);
    const auto offset = _mm256_set1_ps (0.25f);
    // The same tanh gives the offset, so that silence stays silence to the last bit.
    const auto dc = tanh8 (offset);
    const auto one = _mm256_set1_ps (1.0f);
    const auto upper = _mm256_set1_ps (1.0e4f);
    const auto lower = _mm256_set1_ps (-1.0e4f);
    const auto first = _mm256_set_ps (8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f);
    const auto step = _mm256_set1_ps (static_cast<float> (lanes));
    auto interState = _mm256_loadu_ps (inter.state);
    auto postState = _mm256_loadu_ps (post.state);

    // Two passes, each short enough from load to store that the processor overlaps several
    // blocks of eight; in one pass the chain through both stages kept it to one at a time.
    auto index = first;

    for (int k = 0; k < n; k += lanes)
    {
        const auto a = _mm256_fmadd_ps (drive.at (index), _mm256_loadu_ps (u + k), offset);
        _mm256_storeu_ps (u + k, runBlock<InterOrder> (inter, interState, _mm256_sub_ps (tanh8 (a), dc)));
        index = _mm256_add_ps (index, step);
    }

    index = first;

    for (int k = 0; k < n; k += lanes)
    {
        _mm256_storeu_ps (u + k, runBlock<PostOrder> (post, postState, tanh8 (_mm256_mul_ps (stage2.at (index), _mm256_loadu_ps (u + k)))));
        index = _mm256_add_ps (index, step);
    }

    index = first;

    for (int k = 0; k < n; k += lanes)
    {
        const auto d = _mm256_loadu_ps (u + k);

        // The clean channel: c / (c^4 + 1)^(1/4), limited so that c^4 stays finite; the fourth
        // root's inverse as that of the square root of w = c^4 + 1.
        auto c = _mm256_mul_ps (cleanDrive.at (index), _mm256_loadu_ps (v + k));
        c = _mm256_max_ps (_mm256_min_ps (c, upper), lower);
        const auto c2 = _mm256_mul_ps (c, c);
        const auto w = _mm256_fmadd_ps (c2, c2, one);
        c = _mm256_mul_ps (c, inverseSquareRoot (_mm256_mul_ps (w, inverseSquareRoot (w))));
        c = _mm256_mul_ps (c, cleanOutput.at (index));

        _mm256_storeu_ps (u + k, _mm256_fmadd_ps (mix.at (index), _mm256_sub_ps (c, d), d));
        index = _mm256_add_ps (index, step);
    }

    _mm256_storeu_ps (inter.state, interState);
    _mm256_storeu_ps (post.state, postState);
}
} // namespace

void OversampledAmplifier::shapeAvx2 (float* u, const float* v, int n, const Glides& glides) noexcept
{
    // The orders of this amplifier's designs: a first- and a second-order section between the
    // stages, two second-order sections and a first-order one after.
    jassert (interStage.getOrder() == 3 && postStage.getOrder() == 5);
    shapeBlocks<3, 5> (u, v, n, glides, interStage, postStage);
}

#else

void OversampledAmplifier::shapeAvx2 (float* u, const float* v, int n, const Glides& glides) noexcept
{
    shapeSse2 (u, v, n, glides);
}

#endif
