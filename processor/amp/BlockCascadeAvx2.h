#pragma once

// BlockCascade's block form in AVX2 and FMA: for the files built for that target only.

#include "processor/Avx2Target.h"
#include "processor/amp/BlockCascade.h"

#include <iterator>

#if QUELLAR_AVX2_TARGET

namespace BlockCascadeAvx2
{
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
    if constexpr (I < BlockCascade::blockLength)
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
    static_assert (Order <= BlockCascade::blockLength);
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

// For orders up to four, the state can be held with lanes 4 to 7 a copy of lanes 0 to 3: each
// state's broadcast is then one in-lane permute, and the recurrence loses its cross-lane step.
// The state-to-state weights are folded alike; every lane's arithmetic stays as it was.
template <int Order>
struct Folded
{
    static_assert (Order <= 4);

    QUELLAR_AVX2_INLINE static __m256 fold (__m256 v) noexcept { return _mm256_insertf128_ps (v, _mm256_castps256_ps128 (v), 1); }

    QUELLAR_AVX2_INLINE explicit Folded (const BlockCascade& c) noexcept
    {
        for (size_t i = 0; i < std::size (inputToStateRows); ++i)
            _mm256_storeu_ps (inputToStateRows[i], fold (_mm256_loadu_ps (c.inputToState[i])));

        for (size_t j = 0; j < std::size (stateToStateRows); ++j)
            _mm256_storeu_ps (stateToStateRows[j], fold (_mm256_loadu_ps (c.stateToState[j])));
    }

    QUELLAR_AVX2_INLINE __m256 inputToState (size_t i) const noexcept { return _mm256_loadu_ps (inputToStateRows[i]); }
    QUELLAR_AVX2_INLINE __m256 stateToState (size_t j) const noexcept { return _mm256_loadu_ps (stateToStateRows[j]); }

    QUELLAR_AVX2_INLINE static __m256 load (const BlockCascade& c) noexcept { return fold (_mm256_loadu_ps (c.state)); }

    // Lanes 4 to 7 back to zero, as the other forms keep them.
    QUELLAR_AVX2_INLINE static void save (BlockCascade& c, __m256 state) noexcept
    {
        _mm256_storeu_ps (c.state, _mm256_blend_ps (state, _mm256_setzero_ps(), 0xf0));
    }

    // Floats, not vectors: MinGW does not align its stack to 32 bytes.
    static constexpr auto rows = static_cast<size_t> (BlockCascade::blockLength), orderRows = static_cast<size_t> (Order);
    float inputToStateRows[rows][rows], stateToStateRows[orderRows][rows];
};

template <int I, int Order>
QUELLAR_AVX2_INLINE void addInputs (const BlockCascade& c, const Folded<Order>& f, const Halves& in, __m256& y0, __m256& s0,
                                    __m256& y1, __m256& s1) noexcept
{
    if constexpr (I < BlockCascade::blockLength)
    {
        const auto a = in.lane<I>();
        const auto b = in.lane<I + 1>();
        y0 = _mm256_fmadd_ps (a, _mm256_loadu_ps (c.inputToOutput[I]), y0);
        s0 = _mm256_fmadd_ps (a, f.inputToState (I), s0);
        y1 = _mm256_fmadd_ps (b, _mm256_loadu_ps (c.inputToOutput[I + 1]), y1);
        s1 = _mm256_fmadd_ps (b, f.inputToState (I + 1), s1);
        addInputs<I + 2> (c, f, in, y0, s0, y1, s1);
    }
}

template <int J, int Order>
QUELLAR_AVX2_INLINE void addStates (const BlockCascade& c, const Folded<Order>& f, __m256 state, __m256& y0, __m256& s0,
                                    __m256& y2, __m256& s2) noexcept
{
    if constexpr (J < Order)
    {
        const auto x = _mm256_permute_ps (state, J * 0x55);
        auto& y = J % 2 == 0 ? y0 : y2;
        auto& s = J % 2 == 0 ? s0 : s2;
        y = _mm256_fmadd_ps (x, _mm256_loadu_ps (c.stateToOutput[J]), y);
        s = _mm256_fmadd_ps (x, f.stateToState (J), s);
        addStates<J + 1> (c, f, state, y0, s0, y2, s2);
    }
}

// runBlock with the state folded: the same sums in the same order.
template <int Order>
QUELLAR_AVX2_INLINE __m256 runBlock (const BlockCascade& c, const Folded<Order>& f, __m256& state, __m256 input) noexcept
{
    const Halves in (input);
    auto y0 = _mm256_mul_ps (in.lane<0>(), _mm256_loadu_ps (c.inputToOutput[0]));
    auto s0 = _mm256_mul_ps (in.lane<0>(), f.inputToState (0));
    auto y1 = _mm256_mul_ps (in.lane<1>(), _mm256_loadu_ps (c.inputToOutput[1]));
    auto s1 = _mm256_mul_ps (in.lane<1>(), f.inputToState (1));
    addInputs<2> (c, f, in, y0, s0, y1, s1);

    y0 = _mm256_add_ps (y0, y1);
    s0 = _mm256_add_ps (s0, s1);
    auto y2 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps();
    addStates<0> (c, f, state, y0, s0, y2, s2);

    state = _mm256_add_ps (s0, s2);
    return _mm256_add_ps (y0, y2);
}

} // namespace BlockCascadeAvx2

#endif
