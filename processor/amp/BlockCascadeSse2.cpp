// BlockCascade's whole blocks in block form on the baseline processor: the same blocks, and the
// same handling of a block the host's block ends inside, as the AVX2 form.

#include "processor/amp/BlockCascadeSse2.h"

#if QUELLAR_BLOCK_CASCADE_SSE2

#include <algorithm>

namespace
{
using BlockCascadeSse2::Eight;

QUELLAR_ALWAYS_INLINE Eight load8 (const float* p) noexcept          { return { _mm_loadu_ps (p), _mm_loadu_ps (p + 4) }; }
QUELLAR_ALWAYS_INLINE void store8 (float* p, const Eight& v) noexcept { _mm_storeu_ps (p, v.low); _mm_storeu_ps (p + 4, v.high); }

template <int Order>
void runBlockForm (BlockCascade& c, float* data, int numSamples) noexcept
{
    constexpr int length = BlockCascade::blockLength;
    auto state = BlockCascadeSse2::loadState<Order> (c);

    while (numSamples > 0)
    {
        if (c.filled == 0 && numSamples >= length)
        {
            store8 (data, BlockCascadeSse2::runBlock<Order> (c, state, load8 (data)));
            data += length;
            numSamples -= length;
            continue;
        }

        // Part of a block: no output weighs a later input (those weights are exactly zero),
        // so its outputs so far are already those of the whole block. The state moves on once
        // the block is whole.
        const auto count = std::min (length - c.filled, numSamples);
        std::copy (data, data + count, c.pending + c.filled);
        auto next = state;
        float outputs[length];
        store8 (outputs, BlockCascadeSse2::runBlock<Order> (c, next, load8 (c.pending)));
        std::copy (outputs + c.filled, outputs + c.filled + count, data);
        c.filled += count;
        data += count;
        numSamples -= count;

        if (c.filled == length)
        {
            state = next;
            c.filled = 0;
            std::fill (std::begin (c.pending), std::end (c.pending), 0.0f);
        }
    }

    BlockCascadeSse2::saveState<Order> (c, state);
}
} // namespace

void BlockCascade::processBlockFormSse2 (float* data, int numSamples) noexcept
{
    switch (order)
    {
        case 1:  runBlockForm<1> (*this, data, numSamples); break;
        case 2:  runBlockForm<2> (*this, data, numSamples); break;
        case 3:  runBlockForm<3> (*this, data, numSamples); break;
        case 4:  runBlockForm<4> (*this, data, numSamples); break;
        case 5:  runBlockForm<5> (*this, data, numSamples); break;
        case 6:  runBlockForm<6> (*this, data, numSamples); break;
        case 7:  runBlockForm<7> (*this, data, numSamples); break;
        case 8:  runBlockForm<8> (*this, data, numSamples); break;
        default: break;
    }
}

#else

void BlockCascade::processBlockFormSse2 (float* data, int numSamples) noexcept
{
    settle();
    processSamples (data, numSamples);
}

#endif
