// The convolution's spectra multiplied and summed eight bins at a time, for processors with AVX2
// and FMA only. Each bin's arithmetic is that of one multiply-add after the other into memory,
// fused or not, in the same order: keeping a sum in registers changes no bit.

#include "processor/cabinet/PartitionedConvolutionAvx2.h"

#include "processor/Avx2Target.h"

namespace PartitionedConvolutionAvx2
{
#if QUELLAR_AVX2_TARGET
bool available() noexcept
{
    return true;
}

namespace
{
// acc += x h for one complex bin in each lane.
QUELLAR_AVX2_INLINE void multiplyAdd (__m256 xr, __m256 xi, const float* h, const float* hi, __m256& re, __m256& im) noexcept
{
    const auto hr8 = _mm256_loadu_ps (h), hi8 = _mm256_loadu_ps (hi);
    re = _mm256_fmadd_ps (xr, hr8, re);
    im = _mm256_fmadd_ps (xr, hi8, im);
    re = _mm256_fnmadd_ps (xi, hi8, re);
    im = _mm256_fmadd_ps (xi, hr8, im);
}
} // namespace

QUELLAR_AVX2 void sumProducts (const float* history, const float* partitions, int newestSlot, int slots, int ages,
                               int binCount, float* sum) noexcept
{
    const auto stride = 2 * static_cast<std::ptrdiff_t> (binCount);
    int k = 0;

    // Long partitions, many of them far beyond the caches: one age after the other, each read
    // straight through, the sum in memory.
    if (binCount > largestBinCountInRegisters)
    {
        for (int i = 0; i < 2 * binCount; ++i)
            sum[i] = 0.0f;

        for (int age = 0, slot = newestSlot; age < ages; ++age, slot = slot > 0 ? slot - 1 : slots - 1)
        {
            const auto* x = history + slot * stride;
            const auto* h = partitions + (age + 1) * stride;

            for (int j = 0; j < binCount; j += 8)
            {
                auto re = _mm256_loadu_ps (sum + j), im = _mm256_loadu_ps (sum + binCount + j);
                multiplyAdd (_mm256_loadu_ps (x + j), _mm256_loadu_ps (x + binCount + j), h + j, h + binCount + j, re, im);
                _mm256_storeu_ps (sum + j, re);
                _mm256_storeu_ps (sum + binCount + j, im);
            }
        }

        return;
    }

    // Four groups of bins at a time: each age then reads two whole cache lines of each array.
    for (; k + 32 <= binCount; k += 32)
    {
        __m256 re[4], im[4];

        for (int g = 0; g < 4; ++g)
            re[g] = im[g] = _mm256_setzero_ps();

        for (int age = 0, slot = newestSlot; age < ages; ++age, slot = slot > 0 ? slot - 1 : slots - 1)
        {
            const auto* x = history + slot * stride + k;
            const auto* h = partitions + (age + 1) * stride + k;

            for (int g = 0; g < 4; ++g)
                multiplyAdd (_mm256_loadu_ps (x + 8 * g), _mm256_loadu_ps (x + binCount + 8 * g), h + 8 * g, h + binCount + 8 * g, re[g], im[g]);
        }

        for (int g = 0; g < 4; ++g)
        {
            _mm256_storeu_ps (sum + k + 8 * g, re[g]);
            _mm256_storeu_ps (sum + binCount + k + 8 * g, im[g]);
        }
    }

    for (; k < binCount; k += 8)
    {
        auto re = _mm256_setzero_ps(), im = _mm256_setzero_ps();

        for (int age = 0, slot = newestSlot; age < ages; ++age, slot = slot > 0 ? slot - 1 : slots - 1)
        {
            const auto* x = history + slot * stride + k;
            const auto* h = partitions + (age + 1) * stride + k;
            multiplyAdd (_mm256_loadu_ps (x), _mm256_loadu_ps (x + binCount), h, h + binCount, re, im);
        }

        _mm256_storeu_ps (sum + k, re);
        _mm256_storeu_ps (sum + binCount + k, im);
    }
}

QUELLAR_AVX2 void addNewest (float* bins, const float* h, const float* tail, float* newest, int binCount) noexcept
{
    for (int k = 0; k < binCount; k += 8)
    {
        // Four complex bins in each register: the real parts, then the imaginary parts, in order.
        const auto a = _mm256_loadu_ps (bins + 2 * k), b = _mm256_loadu_ps (bins + 2 * k + 8);
        const auto xr = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, 0x88)), 0xd8));
        const auto xi = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, 0xdd)), 0xd8));
        _mm256_storeu_ps (newest + k, xr);
        _mm256_storeu_ps (newest + binCount + k, xi);

        auto re = _mm256_loadu_ps (tail + k), im = _mm256_loadu_ps (tail + binCount + k);
        multiplyAdd (xr, xi, h + k, h + binCount + k, re, im);

        const auto low = _mm256_unpacklo_ps (re, im), high = _mm256_unpackhi_ps (re, im);
        _mm256_storeu_ps (bins + 2 * k, _mm256_permute2f128_ps (low, high, 0x20));
        _mm256_storeu_ps (bins + 2 * k + 8, _mm256_permute2f128_ps (low, high, 0x31));
    }
}
#else
bool available() noexcept
{
    return false;
}

void sumProducts (const float*, const float*, int, int, int, int, float*) noexcept {}
void addNewest (float*, const float*, const float*, float*, int) noexcept {}
#endif
} // namespace PartitionedConvolutionAvx2
