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

// Lane I of v in every lane, given v's low half and high half each in both halves: in
// registers, since a value read back from memory just written stalls the whole iteration
// where the processor cannot forward a part of a wide store.
template <int I>
QUELLAR_AVX2_INLINE __m256 broadcastLane (__m256 low, __m256 high) noexcept
{
    return _mm256_permute_ps (I < 4 ? low : high, (I % 4) * 0x55);
}

struct Halves
{
    QUELLAR_AVX2_INLINE explicit Halves (__m256 v) noexcept
        : low (_mm256_permute2f128_ps (v, v, 0x00)), high (_mm256_permute2f128_ps (v, v, 0x11)) {}

    template <int I>
    QUELLAR_AVX2_INLINE __m256 lane() const noexcept { return broadcastLane<I> (low, high); }

    __m256 low, high;
};

// Inputs I and I + 1 into two pairs of sums, so that no sum waits on the one before.
template <int I>
QUELLAR_AVX2_INLINE void addInputs (const BlockCascade& c, const Halves& in, __m256& y0, __m256& s0, __m256& y1, __m256& s1) noexcept
{
    if constexpr (I < lanes)
    {
        const auto a = in.lane<I>();
        const auto b = in.lane<I + 1>();
        y0 = _mm256_fmadd_ps (a, _mm256_loadu_ps (c.inputToOutput[I]), y0);
        s0 = _mm256_fmadd_ps (a, _mm256_loadu_ps (c.inputToState[I]), s0);
        y1 = _mm256_fmadd_ps (b, _mm256_loadu_ps (c.inputToOutput[I + 1]), y1);
        s1 = _mm256_fmadd_ps (b, _mm256_loadu_ps (c.inputToState[I + 1]), s1);
        addInputs<I + 2> (c, in, y0, s0, y1, s1);
    }
}

// State J into the even or odd chain, so that the recurrence is half as long.
template <int J, int Order>
QUELLAR_AVX2_INLINE void addStates (const BlockCascade& c, const Halves& state, __m256& y0, __m256& s0, __m256& y2, __m256& s2) noexcept
{
    if constexpr (J < Order)
    {
        const auto x = state.lane<J>();
        auto& y = J % 2 == 0 ? y0 : y2;
        auto& s = J % 2 == 0 ? s0 : s2;
        y = _mm256_fmadd_ps (x, _mm256_loadu_ps (c.stateToOutput[J]), y);
        s = _mm256_fmadd_ps (x, _mm256_loadu_ps (c.stateToState[J]), s);
        addStates<J + 1, Order> (c, state, y0, s0, y2, s2);
    }
}

// Eight samples through a cascade in block form, the state in a register. The state-to-state
// products form the only recurrence; the rest overlaps freely.
template <int Order>
QUELLAR_AVX2_INLINE __m256 runBlock (const BlockCascade& c, __m256& state, __m256 input) noexcept
{
    static_assert (Order <= lanes);
    const Halves in (input);
    auto y0 = _mm256_mul_ps (in.lane<0>(), _mm256_loadu_ps (c.inputToOutput[0]));
    auto s0 = _mm256_mul_ps (in.lane<0>(), _mm256_loadu_ps (c.inputToState[0]));
    auto y1 = _mm256_mul_ps (in.lane<1>(), _mm256_loadu_ps (c.inputToOutput[1]));
    auto s1 = _mm256_mul_ps (in.lane<1>(), _mm256_loadu_ps (c.inputToState[1]));
    addInputs<2> (c, in, y0, s0, y1, s1);

    y0 = _mm256_add_ps (y0, y1);
    s0 = _mm256_add_ps (s0, s1);
    auto y2 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps();
    addStates<0, Order> (c, Halves (state), y0, s0, y2, s2);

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
