#pragma once

// BlockCascade's block form in four-lane SSE2 arithmetic, for the baseline path: the same
// weights as the AVX2 form, each block of eight as two halves, with a multiply and an add
// where that form fuses them. Each output and state is a sum of independent products, so a
// block costs a handful of operations per sample and the recurrence is once per block.

#include "processor/Avx2Target.h"
#include "processor/amp/BlockCascade.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define QUELLAR_BLOCK_CASCADE_SSE2 1
#else
 #define QUELLAR_BLOCK_CASCADE_SSE2 0
#endif

// The steps below are inlined into the loops that use them (QUELLAR_ALWAYS_INLINE), so that no
// call spills the registers.

#if QUELLAR_BLOCK_CASCADE_SSE2

namespace BlockCascadeSse2
{
// Eight lanes as two halves: samples or states 0 to 3, then 4 to 7.
struct Eight
{
    __m128 low, high;
};

template <int I>
QUELLAR_ALWAYS_INLINE __m128 broadcast (const Eight& v) noexcept
{
    const auto half = I < 4 ? v.low : v.high;
    return _mm_shuffle_ps (half, half, (I % 4) * 0x55);
}

// The half of a weight row, the rows being 32-byte aligned.
QUELLAR_ALWAYS_INLINE __m128 half (const float (&row)[BlockCascade::blockLength], int which) noexcept
{
    return _mm_load_ps (row + 4 * which);
}

// Two sums per half, even and odd terms apart, so that no add waits on the one before; the
// first term of each starts it.
struct Sums
{
    __m128 y[2][2], s[2][2];   // [half][parity]

    template <int Term>
    QUELLAR_ALWAYS_INLINE void add (int half, __m128 product, __m128 (&sums)[2][2]) noexcept
    {
        auto& sum = sums[half][Term % 2];
        sum = Term < 2 ? product : _mm_add_ps (sum, product);
    }
};

template <int Order, int I>
QUELLAR_ALWAYS_INLINE void addInputs (const BlockCascade& c, const Eight& in, Sums& sums) noexcept
{
    if constexpr (I < BlockCascade::blockLength)
    {
        const auto x = broadcast<I> (in);

        // Outputs 0 to 3 weigh only inputs 0 to 3, the later weights being exactly zero.
        if constexpr (I < 4)
            sums.add<I> (0, _mm_mul_ps (x, half (c.inputToOutput[I], 0)), sums.y);

        sums.add<I> (1, _mm_mul_ps (x, half (c.inputToOutput[I], 1)), sums.y);
        sums.add<I> (0, _mm_mul_ps (x, half (c.inputToState[I], 0)), sums.s);

        if constexpr (Order > 5)
            sums.add<I> (1, _mm_mul_ps (x, half (c.inputToState[I], 1)), sums.s);

        addInputs<Order, I + 1> (c, in, sums);
    }
}

template <int Order, int J>
QUELLAR_ALWAYS_INLINE void addStates (const BlockCascade& c, const Eight& state, Sums& sums) noexcept
{
    if constexpr (J < Order)
    {
        // With an order of five, the fifth state is in every lane of the high half already.
        const auto x = Order == 5 && J == 4 ? state.high : broadcast<J> (state);
        constexpr int parity = J % 2 + 2;   // past the inputs' first terms: always added
        sums.add<parity> (0, _mm_mul_ps (x, half (c.stateToOutput[J], 0)), sums.y);
        sums.add<parity> (1, _mm_mul_ps (x, half (c.stateToOutput[J], 1)), sums.y);
        sums.add<parity> (0, _mm_mul_ps (x, half (c.stateToState[J], 0)), sums.s);

        if constexpr (Order > 5)
            sums.add<parity> (1, _mm_mul_ps (x, half (c.stateToState[J], 1)), sums.s);

        addStates<Order, J + 1> (c, state, sums);
    }
}

// The sum of v's four lanes, in every lane.
QUELLAR_ALWAYS_INLINE __m128 sumOfLanes (__m128 v) noexcept
{
    v = _mm_add_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_add_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 3, 2)));
}

// The state as the block form below holds it: with an order of five, the fifth state alone in
// the high half, in every lane of it.
template <int Order>
QUELLAR_ALWAYS_INLINE Eight loadState (const BlockCascade& c) noexcept
{
    if constexpr (Order == 5)
        return { _mm_load_ps (c.state), _mm_set1_ps (c.state[4]) };
    else
        return { _mm_load_ps (c.state), _mm_load_ps (c.state + 4) };
}

template <int Order>
QUELLAR_ALWAYS_INLINE void saveState (BlockCascade& c, const Eight& state) noexcept
{
    _mm_store_ps (c.state, state.low);
    _mm_store_ps (c.state + 4, Order == 5 ? _mm_move_ss (_mm_setzero_ps(), state.high) : state.high);
}

// Eight samples through a cascade in block form, the state in registers as loadState gives it.
template <int Order>
QUELLAR_ALWAYS_INLINE Eight runBlock (const BlockCascade& c, Eight& state, const Eight& input) noexcept
{
    static_assert (Order <= BlockCascade::blockLength);
    Sums sums;
    addInputs<Order, 0> (c, input, sums);
    addStates<Order, 0> (c, state, sums);

    if constexpr (Order == 5)
    {
        // The fifth state as one sum of products, the weights of the states past it being zero.
        const auto* w = c.lastStateWeights;
        const auto fromInputs = _mm_add_ps (_mm_mul_ps (input.low, half (w[0], 0)), _mm_mul_ps (input.high, half (w[0], 1)));
        const auto fromStates = _mm_add_ps (_mm_mul_ps (state.low, half (w[1], 0)), _mm_mul_ps (state.high, half (w[1], 1)));
        state.high = sumOfLanes (_mm_add_ps (fromInputs, fromStates));
    }
    else if constexpr (Order > 4)
    {
        state.high = _mm_add_ps (sums.s[1][0], sums.s[1][1]);
    }

    state.low = _mm_add_ps (sums.s[0][0], sums.s[0][1]);

    return { _mm_add_ps (sums.y[0][0], sums.y[0][1]), _mm_add_ps (sums.y[1][0], sums.y[1][1]) };
}
} // namespace BlockCascadeSse2

#endif
