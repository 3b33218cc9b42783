#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <limits>

// log10 and 10^x from basic arithmetic alone, for sample paths whose result must not depend on
// the platform. The C runtimes' own versions differ in the last bit between Linux and Windows,
// and a compressor's gain that differs by a bit is amplified by the drive after it into an
// audible difference between the two builds. Evaluated in double and rounded once to float,
// these are as accurate as the float library functions. They run once per sample in the
// compressor, so the exponent is read and written through the bits of the double (no library
// call) and the series are short polynomials with constant coefficients.
namespace PortableMath
{
namespace detail
{
inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline double fromBits (std::uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}
} // namespace detail

// For x > 0.
inline float log10 (float x) noexcept
{
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double log10OfE = 0.43429448190325182765;

    if (! (x > 0.0f) || ! (x <= std::numeric_limits<float>::max()))
        return static_cast<float> (std::log10 (static_cast<double> (x))); // 0, negative, infinite or NaN

    // Every positive float is a normal double: x = m 2^exponent with 0.5 <= m < 1, exactly.
    const auto bits = detail::bitsOf (static_cast<double> (x));
    auto exponent = static_cast<int> ((bits >> 52) & 0x7ff) - 1022;
    auto m = detail::fromBits ((bits & 0x800fffffffffffffULL) | 0x3fe0000000000000ULL);

    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        --exponent;
    }

    // ln m = 2 (s + s^3/3 + s^5/5 + ...) with s = (m - 1) / (m + 1), |s| < 0.172: through s^11
    // the rest is below 1e-10 of the result, far inside half a float's last place.
    const auto s = (m - 1.0) / (m + 1.0);
    const auto s2 = s * s;
    const auto series = 1.0 + s2 * (1.0 / 3.0 + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0 + s2 * (1.0 / 9.0 + s2 * (1.0 / 11.0)))));

    return static_cast<float> ((2.0 * s * series + exponent * ln2) * log10OfE);
}

inline float pow10 (float x) noexcept
{
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double log2Of10 = 3.32192809488736234787;

    // Beyond these the float result is 0 or infinite anyway.
    if (! (x > -50.0f))
        return x != x ? x : 0.0f;

    if (! (x < 50.0f))
        return std::numeric_limits<float>::infinity();

    // 10^x = 2^n e^f, |f| <= ln2 / 2.
    const auto t = static_cast<double> (x) * log2Of10;
    auto n = static_cast<int> (t + 0.5);

    if (static_cast<double> (n) > t + 0.5) // truncation went up for a negative value: floor
        --n;

    const auto f = (t - n) * ln2;

    // e^f by its Taylor series through f^8: the rest is below 1e-9, far inside half a float's
    // last place. Split in two halves of the polynomial so that they can be worked out side by side.
    const auto f2 = f * f, f4 = f2 * f2;
    const auto low = 1.0 + f * (1.0 + f * (1.0 / 2.0 + f * (1.0 / 6.0)));
    const auto high = 1.0 / 24.0 + f * (1.0 / 120.0 + f * (1.0 / 720.0 + f * (1.0 / 5040.0 + f * (1.0 / 40320.0))));
    const auto series = low + f4 * high;

    // 2^n for |n| <= 167 is a normal double: its bits are the biased exponent alone.
    return static_cast<float> (series * detail::fromBits (static_cast<std::uint64_t> (n + 1023) << 52));
}
// The two above on two values side by side, in the lanes of an SSE2 vector of doubles: the same
// operations in the same order, so each lane is bit for bit what the one-value version gives.
// For a run of values whose logarithms and powers are all wanted, at half the work per value.
namespace Lanes
{
// log10 before its rounding to float, for the floats x widened to double; finite x > 0 only.
inline __m128d log10 (__m128d x) noexcept
{
    const auto one = _mm_set1_pd (1.0);
    const auto bits = _mm_castpd_si128 (x);

    // The biased exponents, below 2048, in the low halves of the two 64-bit lanes.
    const auto biased = _mm_srli_epi64 (bits, 52);
    auto exponent = _mm_sub_pd (_mm_cvtepi32_pd (_mm_shuffle_epi32 (biased, _MM_SHUFFLE (3, 3, 2, 0))), _mm_set1_pd (1022.0));
    auto m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (static_cast<long long> (0x800fffffffffffffULL))),
                                             _mm_set1_epi64x (0x3fe0000000000000LL)));

    const auto low = _mm_cmplt_pd (m, _mm_set1_pd (0.70710678118654752440));
    m = _mm_add_pd (m, _mm_and_pd (low, m)); // m + m is m * 2, exactly
    exponent = _mm_sub_pd (exponent, _mm_and_pd (low, one));

    const auto s = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
    const auto s2 = _mm_mul_pd (s, s);
    auto series = _mm_add_pd (_mm_set1_pd (1.0 / 9.0), _mm_mul_pd (s2, _mm_set1_pd (1.0 / 11.0)));
    series = _mm_add_pd (_mm_set1_pd (1.0 / 7.0), _mm_mul_pd (s2, series));
    series = _mm_add_pd (_mm_set1_pd (1.0 / 5.0), _mm_mul_pd (s2, series));
    series = _mm_add_pd (_mm_set1_pd (1.0 / 3.0), _mm_mul_pd (s2, series));
    series = _mm_add_pd (one, _mm_mul_pd (s2, series));

    const auto lnX = _mm_add_pd (_mm_mul_pd (_mm_mul_pd (_mm_set1_pd (2.0), s), series),
                                 _mm_mul_pd (exponent, _mm_set1_pd (0.69314718055994530942)));
    return _mm_mul_pd (lnX, _mm_set1_pd (0.43429448190325182765));
}

// pow10 before its rounding to float, for the floats x widened to double; -50 < x < 50 only.
inline __m128d pow10 (__m128d x) noexcept
{
    const auto t = _mm_mul_pd (x, _mm_set1_pd (3.32192809488736234787));
    const auto tHalf = _mm_add_pd (t, _mm_set1_pd (0.5));

    // Truncation, then floor where it went up for a negative value.
    auto n = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (tHalf));
    n = _mm_sub_pd (n, _mm_and_pd (_mm_cmpgt_pd (n, tHalf), _mm_set1_pd (1.0)));

    const auto f = _mm_mul_pd (_mm_sub_pd (t, n), _mm_set1_pd (0.69314718055994530942));
    const auto f2 = _mm_mul_pd (f, f), f4 = _mm_mul_pd (f2, f2);
    const auto c = [] (double v) { return _mm_set1_pd (v); };

    auto lowPart = _mm_add_pd (c (1.0 / 2.0), _mm_mul_pd (f, c (1.0 / 6.0)));
    lowPart = _mm_add_pd (c (1.0), _mm_mul_pd (f, lowPart));
    lowPart = _mm_add_pd (c (1.0), _mm_mul_pd (f, lowPart));

    auto highPart = _mm_add_pd (c (1.0 / 5040.0), _mm_mul_pd (f, c (1.0 / 40320.0)));
    highPart = _mm_add_pd (c (1.0 / 720.0), _mm_mul_pd (f, highPart));
    highPart = _mm_add_pd (c (1.0 / 120.0), _mm_mul_pd (f, highPart));
    highPart = _mm_add_pd (c (1.0 / 24.0), _mm_mul_pd (f, highPart));

    const auto series = _mm_add_pd (lowPart, _mm_mul_pd (f4, highPart));

    // 2^n from the biased exponent, in the low halves of the 64-bit lanes, shifted into place.
    const auto biased = _mm_add_epi32 (_mm_cvttpd_epi32 (n), _mm_set1_epi32 (1023));
    const auto scale = _mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52);
    return _mm_mul_pd (series, _mm_castsi128_pd (scale));
}
} // namespace Lanes

// The same on four values side by side, in a vector of four doubles: one instruction a step
// where the build has AVX2. (The baseline build splits each step in two, and its sixteen
// registers then hold the constants worse than the two-lane form above does.)
namespace Lanes4
{
using Floats = float __attribute__ ((vector_size (16)));
using Doubles = double __attribute__ ((vector_size (32)));
using Bits = decltype (Doubles {} < Doubles {}); // 64-bit lanes, as comparisons give them
using UnsignedBits = unsigned long long __attribute__ ((vector_size (32)));

// 2^52 added to a whole number below 2^52 leaves it in the low bits of the double.
constexpr double wholeBias = 4503599627370496.0;

// log10, rounded to float; finite x > 0 only.
inline Floats log10 (Floats x4) noexcept
{
    const auto x = __builtin_convertvector (x4, Doubles);
    const auto bits = reinterpret_cast<Bits> (x);
    const Doubles one { 1.0, 1.0, 1.0, 1.0 }, bias { wholeBias, wholeBias, wholeBias, wholeBias };

    // The biased exponents, below 2048, less 1022, exactly.
    auto exponent = reinterpret_cast<Doubles> ((reinterpret_cast<UnsignedBits> (bits) >> 52) | reinterpret_cast<UnsignedBits> (bias)) - (wholeBias + 1022.0);
    auto m = reinterpret_cast<Doubles> ((bits & static_cast<long long> (0x800fffffffffffffULL)) | 0x3fe0000000000000LL);

    const auto low = m < 0.70710678118654752440;
    m = m + reinterpret_cast<Doubles> (low & reinterpret_cast<Bits> (m)); // m + m is m * 2, exactly
    exponent = exponent - reinterpret_cast<Doubles> (low & reinterpret_cast<Bits> (one));

    const auto s = (m - one) / (m + one);
    const auto s2 = s * s;
    auto series = 1.0 / 9.0 + s2 * (1.0 / 11.0);
    series = 1.0 / 7.0 + s2 * series;
    series = 1.0 / 5.0 + s2 * series;
    series = 1.0 / 3.0 + s2 * series;
    series = one + s2 * series;

    const auto lnX = 2.0 * s * series + exponent * 0.69314718055994530942;
    return __builtin_convertvector (lnX * 0.43429448190325182765, Floats);
}

// pow10, rounded to float; -50 < x < 50 only.
inline Floats pow10 (Floats x4) noexcept
{
    const auto x = __builtin_convertvector (x4, Doubles);
    const auto t = x * 3.32192809488736234787;
    const auto tHalf = t + 0.5;
    const Doubles one { 1.0, 1.0, 1.0, 1.0 };

    // The floor of tHalf (as truncation, then one less where that went up, gives it): the
    // nearest whole number, from adding and taking away 1.5 2^52, less one where it went up.
    const Doubles roundingBias { 1.5 * wholeBias, 1.5 * wholeBias, 1.5 * wholeBias, 1.5 * wholeBias };
    auto n = (tHalf + roundingBias) - roundingBias;
    n = n - reinterpret_cast<Doubles> ((n > tHalf) & reinterpret_cast<Bits> (one));

    const auto f = (t - n) * 0.69314718055994530942;
    const auto f2 = f * f, f4 = f2 * f2;

    auto lowPart = 1.0 / 2.0 + f * (1.0 / 6.0);
    lowPart = one + f * lowPart;
    lowPart = one + f * lowPart;

    auto highPart = 1.0 / 5040.0 + f * (1.0 / 40320.0);
    highPart = 1.0 / 720.0 + f * highPart;
    highPart = 1.0 / 120.0 + f * highPart;
    highPart = 1.0 / 24.0 + f * highPart;

    const auto series = lowPart + f4 * highPart;

    // 2^n: n + 1023 (below 2048) in the low bits of the biased double, shifted into the exponent.
    const auto scale = reinterpret_cast<Doubles> (reinterpret_cast<UnsignedBits> (n + (wholeBias + 1023.0)) << 52);
    return __builtin_convertvector (series * scale, Floats);
}
} // namespace Lanes4
} // namespace PortableMath
