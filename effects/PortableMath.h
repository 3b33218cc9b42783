#pragma once

#include <cmath>

// log10 and 10^x from basic arithmetic alone, for sample paths whose result must not depend on
// the platform. The C runtimes' own versions differ in the last bit between Linux and Windows,
// and a compressor's gain that differs by a bit is amplified by the drive after it into an
// audible difference between the two builds. Evaluated in double and rounded once to float,
// these are as accurate as the float library functions.
namespace PortableMath
{
// For x > 0.
inline float log10 (float x) noexcept
{
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double log10OfE = 0.43429448190325182765;

    int exponent = 0;
    auto m = std::frexp (static_cast<double> (x), &exponent); // exact: 0.5 <= m < 1

    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        --exponent;
    }

    // ln m = 2 (s + s^3/3 + s^5/5 + ...) with s = (m - 1) / (m + 1), |s| < 0.172.
    const auto s = (m - 1.0) / (m + 1.0);
    const auto s2 = s * s;
    auto series = 1.0 / 19.0;

    for (int k = 17; k >= 1; k -= 2)
        series = 1.0 / k + s2 * series;

    return static_cast<float> ((2.0 * s * series + exponent * ln2) * log10OfE);
}

inline float pow10 (float x) noexcept
{
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double log2Of10 = 3.32192809488736234787;

    // 10^x = 2^n e^f, |f| <= ln2 / 2.
    const auto t = static_cast<double> (x) * log2Of10;
    const auto n = std::floor (t + 0.5);
    const auto f = (t - n) * ln2;
    auto series = 1.0;

    for (int k = 14; k >= 1; --k)
        series = 1.0 + f / k * series;

    return static_cast<float> (std::ldexp (series, static_cast<int> (n)));
}
} // namespace PortableMath
