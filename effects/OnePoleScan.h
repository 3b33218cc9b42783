#pragma once

// The one-pole recurrence y[n] = x[n] + c y[n-1] four samples at a time: each sample takes its
// predecessors within the four in two shifted steps, and the four take the one before them in
// a last multiply-add. The chain from one group of four to the next is that one multiply-add,
// where sample by sample it is four; the sums are the same, in another order.
struct OnePoleScan
{
    using Floats = float __attribute__ ((vector_size (16)));
    using Ints = int __attribute__ ((vector_size (16)));

    explicit OnePoleScan (float coefficient) noexcept
        : c (coefficient),
          c1 { c, c, c, c },
          c2 { c * c, c * c, c * c, c * c },
          carry { c, c * c, c * c * c, (c * c) * (c * c) }
    {
    }

    // x[0..3] in, y[0..3] out; state is y of the sample before, and becomes y[3].
    Floats operator() (Floats x, float& state) const noexcept
    {
        const Floats zero {};
        const auto t = x + c1 * __builtin_shuffle (x, zero, Ints { 4, 0, 1, 2 });
        const auto u = t + c2 * __builtin_shuffle (t, zero, Ints { 4, 5, 0, 1 });
        const auto y = u + carry * Floats { state, state, state, state };
        state = y[3];
        return y;
    }

    // One sample, for the ends of runs that are not a multiple of four.
    float operator() (float x, float& state) const noexcept
    {
        state = x + c * state;
        return state;
    }

    static Floats load (const float* p) noexcept
    {
        Floats v;
        __builtin_memcpy (&v, p, sizeof v);
        return v;
    }

    static void store (float* p, Floats v) noexcept { __builtin_memcpy (p, &v, sizeof v); }

    float c;
    Floats c1, c2, carry;
};
