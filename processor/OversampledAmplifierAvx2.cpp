// The AVX2 path of OversampledAmplifier: compiled for AVX2 and FMA function by function, and
// called only where the processor reports both.

#include "processor/OversampledAmplifier.h"

#include "processor/FastTanh.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

// Every helper is inlined into the one entry point, so that no 256-bit value is passed through
// the stack, and every load and store is an unaligned one: MinGW's GCC does not align its
// stack, nor always our data, to 32 bytes.
#define QUELLAR_AVX2 __attribute__ ((target ("avx2,fma")))
#define QUELLAR_AVX2_INLINE __attribute__ ((target ("avx2,fma"), always_inline)) inline

namespace
{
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

// Eight samples through a cascade in block form: the inputs from memory, the state in a
// register. The state-to-state products form the only recurrence; the rest overlaps freely.
template <int Order>
QUELLAR_AVX2_INLINE __m256 runBlock (const BlockCascade& c, __m256& state, const float* input) noexcept
{
    auto y0 = _mm256_mul_ps (_mm256_broadcast_ss (input), _mm256_loadu_ps (c.inputToOutput[0]));
    auto s0 = _mm256_mul_ps (_mm256_broadcast_ss (input), _mm256_loadu_ps (c.inputToState[0]));
    auto y1 = _mm256_mul_ps (_mm256_broadcast_ss (input + 1), _mm256_loadu_ps (c.inputToOutput[1]));
    auto s1 = _mm256_mul_ps (_mm256_broadcast_ss (input + 1), _mm256_loadu_ps (c.inputToState[1]));

    for (int i = 2; i < lanes; i += 2)
    {
        const auto a = _mm256_broadcast_ss (input + i);
        const auto b = _mm256_broadcast_ss (input + i + 1);
        y0 = _mm256_fmadd_ps (a, _mm256_loadu_ps (c.inputToOutput[i]), y0);
        s0 = _mm256_fmadd_ps (a, _mm256_loadu_ps (c.inputToState[i]), s0);
        y1 = _mm256_fmadd_ps (b, _mm256_loadu_ps (c.inputToOutput[i + 1]), y1);
        s1 = _mm256_fmadd_ps (b, _mm256_loadu_ps (c.inputToState[i + 1]), s1);
    }

    y0 = _mm256_add_ps (y0, y1);
    s0 = _mm256_add_ps (s0, s1);

    // Two chains over the states, even and odd, so that the recurrence is half as long.
    auto y2 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps();

    for (int j = 0; j < Order; ++j)
    {
        const auto x = _mm256_permutevar8x32_ps (state, _mm256_set1_epi32 (j));

        if (j % 2 == 0)
        {
            y0 = _mm256_fmadd_ps (x, _mm256_loadu_ps (c.stateToOutput[j]), y0);
            s0 = _mm256_fmadd_ps (x, _mm256_loadu_ps (c.stateToState[j]), s0);
        }
        else
        {
            y2 = _mm256_fmadd_ps (x, _mm256_loadu_ps (c.stateToOutput[j]), y2);
            s2 = _mm256_fmadd_ps (x, _mm256_loadu_ps (c.stateToState[j]), s2);
        }
    }

    state = _mm256_add_ps (s0, s2);
    return _mm256_add_ps (y0, y2);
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
                               BlockCascade& inter, BlockCascade& post,
                               float (&between)[2][lanes]) noexcept
{
    const GlideLanes drive (glides.drive), stage2 (glides.stage2Drive), cleanDrive (glides.cleanDrive),
                     cleanOutput (glides.cleanOutput), mix (glides.mix);
    const auto offset = _mm256_set1_ps (0.25f);
    // The same tanh gives the offset, so that silence stays silence to the last bit.
    const auto dc = tanh8 (offset);
    const auto one = _mm256_set1_ps (1.0f);
    const auto upper = _mm256_set1_ps (1.0e4f);
    const auto lower = _mm256_set1_ps (-1.0e4f);
    auto index = _mm256_set_ps (8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f);
    auto interState = _mm256_loadu_ps (inter.state);
    auto postState = _mm256_loadu_ps (post.state);

    for (int k = 0; k < n; k += lanes)
    {
        // First stage, then the inter-stage filters on it by way of memory, for the broadcasts.
        const auto a = _mm256_fmadd_ps (drive.at (index), _mm256_loadu_ps (u + k), offset);
        _mm256_storeu_ps (between[0], _mm256_sub_ps (tanh8 (a), dc));
        const auto filtered = runBlock<InterOrder> (inter, interState, between[0]);

        _mm256_storeu_ps (between[1], tanh8 (_mm256_mul_ps (stage2.at (index), filtered)));
        const auto d = runBlock<PostOrder> (post, postState, between[1]);

        // The clean channel: c / (c^4 + 1)^(1/4), limited so that c^4 stays finite; the fourth
        // root's inverse as that of the square root of w = c^4 + 1.
        auto c = _mm256_mul_ps (cleanDrive.at (index), _mm256_loadu_ps (v + k));
        c = _mm256_max_ps (_mm256_min_ps (c, upper), lower);
        const auto c2 = _mm256_mul_ps (c, c);
        const auto w = _mm256_fmadd_ps (c2, c2, one);
        c = _mm256_mul_ps (c, inverseSquareRoot (_mm256_mul_ps (w, inverseSquareRoot (w))));
        c = _mm256_mul_ps (c, cleanOutput.at (index));

        _mm256_storeu_ps (u + k, _mm256_fmadd_ps (mix.at (index), _mm256_sub_ps (c, d), d));
        index = _mm256_add_ps (index, _mm256_set1_ps (static_cast<float> (lanes)));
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
    shapeBlocks<3, 5> (u, v, n, glides, interStage, postStage, between);
}

#else

void OversampledAmplifier::shapeAvx2 (float* u, const float* v, int n, const Glides& glides) noexcept
{
    shapeSse2 (u, v, n, glides);
}

#endif
