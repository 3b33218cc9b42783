// The AVX2 path of OversampledAmplifier: compiled for AVX2 and FMA function by function, and
// called only where the processor reports both.

#include "processor/OversampledAmplifier.h"

#include "processor/Avx2Target.h"

#if QUELLAR_AVX2_TARGET

#include "processor/BlockCascadeAvx2.h"

namespace
{
using BlockCascadeAvx2::runBlock;
constexpr int lanes = BlockCascade::blockLength;

// 1 / sqrt (w) from the processor's estimate and a Newton step: within a few units of the last
// place, without the divider's long wait.
QUELLAR_AVX2_INLINE __m256 inverseSquareRoot (__m256 w) noexcept
{
    const auto r = _mm256_rsqrt_ps (w);
    const auto wr2 = _mm256_mul_ps (_mm256_mul_ps (w, r), r);
    return _mm256_mul_ps (_mm256_mul_ps (r, _mm256_set1_ps (0.5f)), _mm256_sub_ps (_mm256_set1_ps (3.0f), wr2));
}

// tanh as x P(x^2) / Q(x^2), fitted on [0, 9] by tools/fit-tanh.py (4th-degree P and Q, the
// least maximum error): within 4e-7 of tanh in float arithmetic, at a third of the work of
// the exponential form. Odd to the bit, so the first stage's offset still cancels exactly.
QUELLAR_AVX2_INLINE __m256 tanh8 (__m256 x) noexcept
{
    constexpr float limit = 9.0f;
    constexpr float p1 = 0.13373218923669708f, p2 = 0.003486604460247336f, p3 = 2.047210429098028e-05f,
                    p4 = 1.3184431712880416e-08f;
    constexpr float q1 = 0.46706515924622843f, q2 = 0.025842071779924654f, q3 = 0.0003271417984885594f,
                    q4 = 7.702784305661757e-07f;
    const auto one = _mm256_set1_ps (1.0f);

    x = _mm256_min_ps (x, _mm256_set1_ps (limit));
    x = _mm256_max_ps (x, _mm256_set1_ps (-limit));
    const auto s = _mm256_mul_ps (x, x);
    auto p = _mm256_fmadd_ps (_mm256_set1_ps (p4), s, _mm256_set1_ps (p3));
    p = _mm256_fmadd_ps (p, s, _mm256_set1_ps (p2));
    p = _mm256_fmadd_ps (p, s, _mm256_set1_ps (p1));
    p = _mm256_fmadd_ps (p, s, one);
    auto q = _mm256_fmadd_ps (_mm256_set1_ps (q4), s, _mm256_set1_ps (q3));
    q = _mm256_fmadd_ps (q, s, _mm256_set1_ps (q2));
    q = _mm256_fmadd_ps (q, s, _mm256_set1_ps (q1));
    q = _mm256_fmadd_ps (q, s, one);
    const auto y = _mm256_div_ps (_mm256_mul_ps (x, p), q);

    // The fit may pass 1 by a unit of the last place near the limit.
    return _mm256_max_ps (_mm256_min_ps (y, one), _mm256_set1_ps (-1.0f));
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
