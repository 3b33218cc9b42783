/*
 * Checks the amplifier's shaping pieces against exact arithmetic. The fast tanh is compared with
 * std::tanh in doubles over -20 to 20, with an absolute bound everywhere and a relative bound for
 * small inputs, and its SSE2 four-lane form is compared bit for bit with the scalar one. The clean
 * curve must settle at ±1 for huge inputs. The second stage, run over a block in pieces that each
 * pass their start offset, must give exactly what one call over the whole block gives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <vector>

#include "processor/amp/AmpShaper.h"
#include "processor/amp/FastTanh.h"

TEST (AmpShaper, FastTanhStaysWithinAMillionthOfTanhEverywhere)
{
    double worst = 0.0, worstRelativeSmall = 0.0;

    for (int i = -400000; i <= 400000; ++i)
    {
        // 800001 points 5e-5 apart, with x = 0 among them.
        const auto x = static_cast<float> (i) * 5.0e-5f;   // -20 to 20
        const auto y = FastTanh::tanh (x);
        const auto exact = std::tanh (static_cast<double> (x));
        worst = std::max (worst, std::abs (y - exact));
        ASSERT_LE (std::abs (y), 1.0f) << x;

        // Below 1/16 the output is tiny, so an absolute error of a millionth could still be large
        // beside it, and the ratio catches that; zero is skipped because the exact value there is
        // 0 and the ratio would divide by it.
        if (x != 0.0f && std::abs (x) < 0.0625f)
            worstRelativeSmall = std::max (worstRelativeSmall, std::abs (y - exact) / std::abs (exact));
    }

    EXPECT_LE (worst, 1.0e-6);
    EXPECT_LE (worstRelativeSmall, 1.0e-6) << "quiet signals keep their shape";

    // The four-lane version gives the same bits, and the extremes are what they must be.
    const float special[] = { 0.0f, -0.0f, 1.0e-30f, -3.0e-8f, 0.0624999f, 0.0625f, 9.99f, 10.5f, -1.0e30f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              0.3f, -2.7f, 17.0f };
    // Each pair is an input and the exact result: huge and infinite inputs must saturate to
    // exactly ±1, and 0 and 1e-30 must come through unchanged.
    const std::pair<float, float> expected[] = { { 1.0e30f, 1.0f }, { -std::numeric_limits<float>::infinity(), -1.0f },
                                                 { 0.0f, 0.0f }, { 1.0e-30f, 1.0e-30f } };

    for (const auto& [x, y] : expected)
        EXPECT_EQ (FastTanh::tanh (x), y) << x;

   #if QUELLAR_FAST_TANH_SSE2
    // Windows of four start every two values, so they overlap and each value passes through more
    // than one lane; with 14 values the last window starts at 10 and covers 10 to 13.
    for (size_t i = 0; i + 4 <= std::size (special); i += 2)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, FastTanh::tanh4 (_mm_loadu_ps (special + i)));

        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ (lanes[j], FastTanh::tanh (special[i + j])) << special[i + j];
    }
   #endif
}

TEST (AmpShaper, CleanCurveLevelsOutAtOneInsteadOfOverflowing)
{
    struct Case { float c, expected; };
    // Each input, float's largest value included, must come out within a millionth of 1 with the
    // input's sign.
    const Case cases[] = { { 1.0e3f, 1.0f }, { 1.0e10f, 1.0f }, { -1.0e30f, -1.0f },
                           { std::numeric_limits<float>::max(), 1.0f } };

    for (const auto& c : cases)
        EXPECT_NEAR (AmpShaper::cleanCurve (c.c), c.expected, 1.0e-6f) << c.c;
}

// The amplifier shapes its block in pieces between the filters; each piece must take the
// glide's values where the whole block would.
TEST (AmpShaper, SecondStageInPiecesGivesTheWholeBlocksSamples)
{
    constexpr int n = 1024;
    // The drive is worked out once for the whole 1024 samples and shared by the whole run and
    // every pieced run.
    const auto drive = AmpShaper::glide (2.0f, 17.3f, n);
    std::vector<float> whole (n);

    for (int i = 0; i < n; ++i)
        whole[static_cast<size_t> (i)] = 0.9f * std::sin (0.013f * static_cast<float> (i));

    auto pieces = whole;
    AmpShaper::secondStage (whole.data(), n, drive);

    // 4 and 64 divide 1024 and 200 does not, so with 200 the last piece is only 24 samples long
    // and std::min has to trim it.
    for (const auto piece : { 4, 64, 200 })
    {
        auto actual = pieces;

        // The last argument is the piece's offset into the block, so the piece reads the glide
        // from sample start onwards and not from sample 0.
        for (int start = 0; start < n; start += piece)
            AmpShaper::secondStage (actual.data() + start, std::min (piece, n - start), drive, start);

        // Comparing the vectors with EXPECT_EQ demands samples identical to the bit.
        EXPECT_EQ (actual, whole) << "pieces of " << piece;
    }
}
