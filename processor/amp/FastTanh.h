#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define QUELLAR_FAST_TANH_SSE2 1
#else
 #define QUELLAR_FAST_TANH_SSE2 0
#endif

// tanh for the oversampled amplifier, where std::tanh would dominate the cost. Stays within
// 2e-7 of std::tanh everywhere (the tests hold it to 1e-6), is exactly odd in its small-argument
// branch and never leaves [-1, 1]. The scalar and the four-lane versions run the same operations
// in the same order, so a sample gives the same result whichever of them computes it.
//
// Large arguments use 1 - 2 / (exp(2x) + 1) with exp from a range reduction to
// [-ln2/2, ln2/2] and a degree-7 Taylor polynomial; below |x| = 1/16 an odd Taylor polynomial
// keeps the relative error small too, which matters for quiet signals.
namespace FastTanh
{
namespace detail
{
    constexpr float clampLimit = 10.0f;       // beyond, tanh is 1.0f exactly
    constexpr float smallLimit = 0.0625f;
    constexpr float log2e = 1.44269504088896341f;
    constexpr float ln2Hi = 0.693145751953125f;  // few mantissa bits: n * ln2Hi is exact
    constexpr float ln2Lo = 1.42860682030941723e-6f;
    constexpr float roundMagic = 12582912.0f;    // 1.5 * 2^23: adding it rounds to an integer

    // Taylor coefficients 1/k! for exp, and of tanh's odd series up to x^9.
    constexpr float e2 = 1.0f / 2.0f, e3 = 1.0f / 6.0f, e4 = 1.0f / 24.0f, e5 = 1.0f / 120.0f,
                    e6 = 1.0f / 720.0f, e7 = 1.0f / 5040.0f;
    constexpr float t3 = -1.0f / 3.0f, t5 = 2.0f / 15.0f, t7 = -17.0f / 315.0f, t9 = 62.0f / 2835.0f;

    inline float bitsToFloat (std::int32_t bits) noexcept
    {
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }
} // namespace detail

inline float tanh (float x) noexcept
{
    using namespace detail;

    // Same operand order as minps/maxps, so a NaN behaves as it does in the four-lane version.
    x = x < clampLimit ? x : clampLimit;
    x = x > -clampLimit ? x : -clampLimit;

    const float y = x + x;
    const float n = (y * log2e + roundMagic) - roundMagic;
    const float r = (y - n * ln2Hi) - n * ln2Lo;
    float p = e7;
    p = p * r + e6;
    p = p * r + e5;
    p = p * r + e4;
    p = p * r + e3;
    p = p * r + e2;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    const float scale = bitsToFloat ((static_cast<std::int32_t> (n) + 127) << 23);
    const float large = 1.0f - 2.0f / (p * scale + 1.0f);

    const float x2 = x * x;
    float q = t9;
    q = q * x2 + t7;
    q = q * x2 + t5;
    q = q * x2 + t3;
    const float small = x + x * (x2 * q);

    const float magnitude = x < 0.0f ? -x : x;
    return magnitude < smallLimit ? small : large;
}

#if QUELLAR_FAST_TANH_SSE2
inline __m128 tanh4 (__m128 x) noexcept
{
    using namespace detail;

    x = _mm_min_ps (x, _mm_set1_ps (clampLimit));
    x = _mm_max_ps (x, _mm_set1_ps (-clampLimit));

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 y = _mm_add_ps (x, x);
    const __m128 magic = _mm_set1_ps (roundMagic);
    const __m128 n = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (y, _mm_set1_ps (log2e)), magic), magic);
    const __m128 r = _mm_sub_ps (_mm_sub_ps (y, _mm_mul_ps (n, _mm_set1_ps (ln2Hi))),
                                 _mm_mul_ps (n, _mm_set1_ps (ln2Lo)));
    __m128 p = _mm_set1_ps (e7);
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (e6));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (e5));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (e4));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (e3));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (e2));
    p = _mm_add_ps (_mm_mul_ps (p, r), one);
    p = _mm_add_ps (_mm_mul_ps (p, r), one);
    const __m128i exponent = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (n), _mm_set1_epi32 (127)), 23);
    const __m128 scale = _mm_castsi128_ps (exponent);
    const __m128 large = _mm_sub_ps (one, _mm_div_ps (_mm_set1_ps (2.0f), _mm_add_ps (_mm_mul_ps (p, scale), one)));

    const __m128 x2 = _mm_mul_ps (x, x);
    __m128 q = _mm_set1_ps (t9);
    q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (t7));
    q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (t5));
    q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (t3));
    const __m128 small = _mm_add_ps (x, _mm_mul_ps (x, _mm_mul_ps (x2, q)));

    const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
    const __m128 useSmall = _mm_cmplt_ps (magnitude, _mm_set1_ps (smallLimit));
    return _mm_or_ps (_mm_and_ps (useSmall, small), _mm_andnot_ps (useSmall, large));
}
#endif
} // namespace FastTanh
