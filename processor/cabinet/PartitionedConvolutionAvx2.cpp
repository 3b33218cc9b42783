// The convolution's spectra multiplied and summed eight bins at a time, for processors with AVX2
// and FMA only.

#include "processor/Avx2Target.h"

namespace PartitionedConvolutionAvx2
{
#if QUELLAR_AVX2_TARGET
bool available() noexcept
{
    return true;
}

QUELLAR_AVX2 void multiplyAdd (const float* x, const float* h, float* acc, int binCount) noexcept
{
    const auto* xi = x + binCount;
    const auto* hi = h + binCount;
    auto* ai = acc + binCount;

    for (int k = 0; k < binCount; k += 8)
    {
        const auto xr8 = _mm256_loadu_ps (x + k), xi8 = _mm256_loadu_ps (xi + k);
        const auto hr8 = _mm256_loadu_ps (h + k), hi8 = _mm256_loadu_ps (hi + k);
        auto re = _mm256_fmadd_ps (xr8, hr8, _mm256_loadu_ps (acc + k));
        auto im = _mm256_fmadd_ps (xr8, hi8, _mm256_loadu_ps (ai + k));
        re = _mm256_fnmadd_ps (xi8, hi8, re);
        im = _mm256_fmadd_ps (xi8, hr8, im);
        _mm256_storeu_ps (acc + k, re);
        _mm256_storeu_ps (ai + k, im);
    }
}
#else
bool available() noexcept
{
    return false;
}

void multiplyAdd (const float*, const float*, float*, int) noexcept {}
#endif
} // namespace PartitionedConvolutionAvx2
