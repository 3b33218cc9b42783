// BlockCascade's whole blocks in block form: compiled for AVX2 and FMA, and called only where
// the processor reports both.

#include "processor/amp/BlockCascadeAvx2.h"

#if QUELLAR_AVX2_TARGET

#include <algorithm>

namespace
{
template <int Order>
QUELLAR_AVX2 void runBlockForm (BlockCascade& c, float* data, int numSamples) noexcept
{
    constexpr int length = BlockCascade::blockLength;
    auto state = _mm256_loadu_ps (c.state);

    while (numSamples > 0)
    {
        if (c.filled == 0 && numSamples >= length)
        {
            _mm256_storeu_ps (data, BlockCascadeAvx2::runBlock<Order> (c, state, _mm256_loadu_ps (data)));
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
        alignas (32) float outputs[length];
        _mm256_storeu_ps (outputs, BlockCascadeAvx2::runBlock<Order> (c, next, _mm256_loadu_ps (c.pending)));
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

    _mm256_storeu_ps (c.state, state);
}
} // namespace

void BlockCascade::processBlockFormAvx2 (float* data, int numSamples) noexcept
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

// Never asked for where AVX2 cannot be built; the same blocks on the baseline build if it were.
void BlockCascade::processBlockFormAvx2 (float* data, int numSamples) noexcept
{
    processBlockFormSse2 (data, numSamples);
}

#endif
