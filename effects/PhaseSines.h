#pragma once

#include <cstring>

// Sine and cosine of phases in [0, 2 pi], four at a time, to within an ulp of double as the
// library's: a quarter turn taken off in two parts (the first's product exact), then the
// classic kernel polynomials on [-pi/4, pi/4], and the quadrant's swap and signs by the bits.
// Side by side it costs a fraction of one library call per phase.
struct PhaseSines
{
    using Doubles = double __attribute__ ((vector_size (32)));
    using Bits = unsigned long long __attribute__ ((vector_size (32)));

    // sine[k], cosine[k] of phase[k] for k = 0 .. 3.
    static void of (const double* phase, double* sine, double* cosine) noexcept
    {
        Doubles x;
        std::memcpy (&x, phase, sizeof x);

        // 1.5 x 2^52 added: the nearest whole number of quarter turns in the low bits.
        const auto shifted = x * 6.36619772367581382433e-01 + 6755399441055744.0;
        const auto quarters = shifted - 6755399441055744.0;
        Bits turns;
        std::memcpy (&turns, &shifted, sizeof turns);

        // pi / 2 as 33 bits and the rest: quarters (0 to 4) times the first part is exact.
        const auto r = (x - quarters * 1.57079632673412561417e+00) - quarters * 6.07710050650619224932e-11;
        const auto z = r * r;

        const auto sinPoly = 8.33333333332248946124e-03 + z * (-1.98412698298579493134e-04 + z * (2.75573137070700676789e-06
                             + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
        const auto s = r + (z * r) * (-1.66666666666666324348e-01 + z * sinPoly);

        const auto cosPoly = 4.16666666666666019037e-02 + z * (-1.38888888888741095749e-03 + z * (2.48015872894767294178e-05
                             + z * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11))));
        const auto half = 0.5 * z;
        const auto w = 1.0 - half;
        const auto c = w + (((1.0 - w) - half) + (z * z) * cosPoly);

        // Odd quarters swap the two; the sine is negative in quarters 2 and 3, the cosine in 1 and 2.
        Bits sb, cb;
        std::memcpy (&sb, &s, sizeof sb);
        std::memcpy (&cb, &c, sizeof cb);
        const auto swap = -(turns & 1u); // all ones where odd
        const auto sinBits = ((sb & ~swap) | (cb & swap)) ^ ((turns & 2u) << 62);
        const auto cosBits = ((cb & ~swap) | (sb & swap)) ^ (((turns + 1u) & 2u) << 62);
        std::memcpy (sine, &sinBits, sizeof sinBits);
        std::memcpy (cosine, &cosBits, sizeof cosBits);
    }
};
