#include <gtest/gtest.h>

#include "effects/PortableMath.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>

namespace
{
// Distance in units in the last place of float from the double-precision value.
double ulpsFrom (float actual, double exact)
{
    const auto ulp = std::nextafter (static_cast<float> (std::abs (exact)), std::numeric_limits<float>::infinity())
                     - static_cast<float> (std::abs (exact));
    return std::abs (static_cast<double> (actual) - exact) / ulp;
}
} // namespace

// As accurate as the float library functions wherever the compressor's side chain uses them:
// envelopes from the smallest normal float to loud overs, gains from -100 dB to +40 dB.
TEST (PortableMath, Log10AndPow10StayWithinAnUlpOverTheirRanges)
{
    double worstLog = 0.0, worstPow = 0.0;

    for (double x = 1.2e-38; x < 64.0; x *= 1.0007)
    {
        const auto f = static_cast<float> (x);

        if (std::abs (std::log10 (static_cast<double> (f))) > 1.0e-3) // near 1 the absolute error is what counts
            worstLog = std::max (worstLog, ulpsFrom (PortableMath::log10 (f), std::log10 (static_cast<double> (f))));
    }

    for (float db = -100.0f; db <= 40.0f; db += 0.0137f)
    {
        const auto x = db * 0.05f;
        worstPow = std::max (worstPow, ulpsFrom (PortableMath::pow10 (x), std::pow (10.0, static_cast<double> (x))));
    }

    EXPECT_LE (worstLog, 1.0);
    EXPECT_LE (worstPow, 1.0);
}

TEST (PortableMath, ExactWhereTheAnswerIsExact)
{
    struct Case { float x, log10; };
    const Case cases[] = { { 1.0f, 0.0f }, { 10.0f, 1.0f }, { 100.0f, 2.0f }, { 1000.0f, 3.0f }, { 0.1f, -1.0f } };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (PortableMath::log10 (c.x), c.log10) << c.x;
        EXPECT_FLOAT_EQ (PortableMath::pow10 (c.log10), c.x) << c.log10;
    }

    EXPECT_EQ (PortableMath::pow10 (0.0f), 1.0f);
    // Just above 1, where a logarithm loses its relative precision most easily.
    const auto justAbove = 1.0f + 8.0f * std::numeric_limits<float>::epsilon();
    EXPECT_NEAR (PortableMath::log10 (justAbove), std::log10 (static_cast<double> (justAbove)), 1.0e-13);
}

// The two- and four-lane versions the compressor works its runs with give each lane bit for bit
// the one-value result: over the logarithm's whole range of envelopes and the power's range of
// gains, with the lanes holding different values so that a mix-up of lanes shows.
TEST (PortableMath, LanesMatchTheOneValueFunctionsBitForBit)
{
    struct Range { const char* name; double first, last, factor; bool logarithm; };
    const Range ranges[] = {
        { "log10, small to loud envelopes", 1.2e-38, 1.0e6, 1.000113, true },
        { "log10 around 1", 0.5, 2.0, 1.0000031, true },
        { "pow10, -50 to 50", -49.99, 49.99, 0.00317, false },
        { "pow10 around 0", -0.01, 0.01, 0.0000013, false },
    };

    for (const auto& r : ranges)
    {
        SCOPED_TRACE (r.name);
        int mismatches = 0;

        for (double v = r.first; v < r.last; v = r.logarithm ? v * r.factor : v + r.factor)
        {
            // The value, its mirror in the range, and two between them.
            const auto mirror = r.logarithm ? r.first * r.last / v : r.first + r.last - v;
            const float x[4] = { static_cast<float> (v), static_cast<float> (mirror),
                                 static_cast<float> (r.logarithm ? std::sqrt (v * mirror) : (v + mirror) * 0.5),
                                 static_cast<float> (r.logarithm ? std::sqrt (std::sqrt (v * mirror) * v) : (v * 3.0 + mirror) * 0.25) };
            const PortableMath::Lanes4::Floats in { x[0], x[1], x[2], x[3] };
            const auto four = r.logarithm ? PortableMath::Lanes4::log10 (in) : PortableMath::Lanes4::pow10 (in);
            float two[4];

            for (int k = 0; k < 4; k += 2)
            {
                const auto pair = _mm_cvtps_pd (_mm_setr_ps (x[k], x[k + 1], 0.0f, 0.0f));
                _mm_storel_pi (reinterpret_cast<__m64*> (two + k),
                               _mm_cvtpd_ps (r.logarithm ? PortableMath::Lanes::log10 (pair) : PortableMath::Lanes::pow10 (pair)));
            }

            for (int k = 0; k < 4; ++k)
            {
                const auto expected = r.logarithm ? PortableMath::log10 (x[k]) : PortableMath::pow10 (x[k]);
                const float lanes[2] = { two[k], four[k] };

                for (const auto& lane : lanes)
                    if (std::memcmp (&lane, &expected, sizeof (float)) != 0 && ++mismatches <= 5)
                        ADD_FAILURE() << (&lane == &lanes[0] ? "two" : "four") << " lanes, lane " << k << ": " << x[k]
                                      << " -> " << lane << " (" << expected << ")";
            }
        }

        EXPECT_EQ (mismatches, 0);
    }
}
