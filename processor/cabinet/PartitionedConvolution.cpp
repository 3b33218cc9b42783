#include "processor/cabinet/PartitionedConvolution.h"
#include "processor/cabinet/PartitionedConvolutionAvx2.h"

#include "processor/amp/OversampledAmplifier.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define QUELLAR_CONVOLUTION_SSE2 1
#else
 #define QUELLAR_CONVOLUTION_SSE2 0
#endif

namespace
{
int roundUpToEight (int n) noexcept
{
    return (n + 7) & ~7;
}

std::atomic<bool> simdEnabled { true };

// The portable forms of PartitionedConvolutionAvx2's sums, each bin's arithmetic as acc += x h
// one after the other.
void sumProductsPortable (const float* history, const float* partitions, int newestSlot, int slots, int ages,
                          int binCount, float* sum) noexcept
{
    const auto stride = 2 * static_cast<std::ptrdiff_t> (binCount);

   #if QUELLAR_CONVOLUTION_SSE2
    // Long partitions, many of them far beyond the caches: one age after the other, each read
    // straight through, the sum in memory.
    if (binCount > PartitionedConvolutionAvx2::largestBinCountInRegisters)
    {
        std::fill (sum, sum + stride, 0.0f);

        for (int age = 0, slot = newestSlot; age < ages; ++age, slot = slot > 0 ? slot - 1 : slots - 1)
        {
            const auto* x = history + slot * stride;
            const auto* h = partitions + (age + 1) * stride;

            for (int k = 0; k < binCount; k += 4)
            {
                const auto xr4 = _mm_load_ps (x + k), xi4 = _mm_load_ps (x + binCount + k);
                const auto hr4 = _mm_load_ps (h + k), hi4 = _mm_load_ps (h + binCount + k);
                _mm_store_ps (sum + k, _mm_add_ps (_mm_load_ps (sum + k), _mm_sub_ps (_mm_mul_ps (xr4, hr4), _mm_mul_ps (xi4, hi4))));
                _mm_store_ps (sum + binCount + k, _mm_add_ps (_mm_load_ps (sum + binCount + k), _mm_add_ps (_mm_mul_ps (xr4, hi4), _mm_mul_ps (xi4, hr4))));
            }
        }

        return;
    }

    // Up to 256 samples a partition, the sums held in registers through every age: four groups
    // of bins at a time, then one.
    const auto sumGroups = [&] (int k, auto groupCount)
    {
        constexpr int groups = decltype (groupCount)::value;
        __m128 re[static_cast<std::size_t> (groups)], im[static_cast<std::size_t> (groups)];

        for (int g = 0; g < groups; ++g)
            re[g] = im[g] = _mm_setzero_ps();

        for (int age = 0, slot = newestSlot; age < ages; ++age, slot = slot > 0 ? slot - 1 : slots - 1)
        {
            const auto* x = history + slot * stride + k;
            const auto* h = partitions + (age + 1) * stride + k;

            for (int g = 0; g < groups; ++g)
            {
                const auto xr4 = _mm_load_ps (x + 4 * g), xi4 = _mm_load_ps (x + binCount + 4 * g);
                const auto hr4 = _mm_load_ps (h + 4 * g), hi4 = _mm_load_ps (h + binCount + 4 * g);
                re[g] = _mm_add_ps (re[g], _mm_sub_ps (_mm_mul_ps (xr4, hr4), _mm_mul_ps (xi4, hi4)));
                im[g] = _mm_add_ps (im[g], _mm_add_ps (_mm_mul_ps (xr4, hi4), _mm_mul_ps (xi4, hr4)));
            }
        }

        for (int g = 0; g < groups; ++g)
        {
            _mm_store_ps (sum + k + 4 * g, re[g]);
            _mm_store_ps (sum + binCount + k + 4 * g, im[g]);
        }
    };

    int k = 0;

    for (; k + 16 <= binCount; k += 16)
        sumGroups (k, std::integral_constant<int, 4>());

    for (; k < binCount; k += 4)
        sumGroups (k, std::integral_constant<int, 1>());
   #else
    std::fill (sum, sum + stride, 0.0f);

    for (int age = 0, slot = newestSlot; age < ages; ++age, slot = slot > 0 ? slot - 1 : slots - 1)
    {
        const auto* x = history + slot * stride;
        const auto* h = partitions + (age + 1) * stride;

        for (int k = 0; k < binCount; ++k)
        {
            sum[k] += x[k] * h[k] - x[binCount + k] * h[binCount + k];
            sum[binCount + k] += x[k] * h[binCount + k] + x[binCount + k] * h[k];
        }
    }
   #endif
}

void addNewestPortable (float* bins, const float* h, const float* tail, float* newest, int binCount) noexcept
{
    const auto* hi = h + binCount;
    const auto* ti = tail + binCount;
    auto* ni = newest + binCount;

   #if QUELLAR_CONVOLUTION_SSE2
    for (int k = 0; k < binCount; k += 4)
    {
        const auto a = _mm_load_ps (bins + 2 * k), b = _mm_load_ps (bins + 2 * k + 4);
        const auto xr4 = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)), xi4 = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        _mm_store_ps (newest + k, xr4);
        _mm_store_ps (ni + k, xi4);

        const auto hr4 = _mm_load_ps (h + k), hi4 = _mm_load_ps (hi + k);
        const auto re = _mm_add_ps (_mm_load_ps (tail + k), _mm_sub_ps (_mm_mul_ps (xr4, hr4), _mm_mul_ps (xi4, hi4)));
        const auto im = _mm_add_ps (_mm_load_ps (ti + k), _mm_add_ps (_mm_mul_ps (xr4, hi4), _mm_mul_ps (xi4, hr4)));
        _mm_store_ps (bins + 2 * k, _mm_unpacklo_ps (re, im));
        _mm_store_ps (bins + 2 * k + 4, _mm_unpackhi_ps (re, im));
    }
   #else
    for (int k = 0; k < binCount; ++k)
    {
        const auto xr = bins[2 * k], xi = bins[2 * k + 1];
        newest[k] = xr;
        ni[k] = xi;
        bins[2 * k] = tail[k] + (xr * h[k] - xi * hi[k]);
        bins[2 * k + 1] = ti[k] + (xr * hi[k] + xi * h[k]);
    }
   #endif
}
} // namespace

//==============================================================================
// One pair of plans per transform size, made once and never destroyed while the module is
// loaded: the planner is not thread-safe, executing a plan on new arrays is.
struct PartitionedConvolution::Plans
{
    explicit Plans (int size)
    {
        // Planned on arrays of the library's own alignment, which every engine's arrays share, so
        // that the vector kernels are allowed. Estimated, not measured: the same plan, and so the
        // same rounding, on every run and machine.
        auto* real = fftwf_alloc_real (static_cast<size_t> (size));
        auto* complex = fftwf_alloc_complex (static_cast<size_t> (size / 2 + 1));
        forward = fftwf_plan_dft_r2c_1d (size, real, complex, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d (size, complex, real, FFTW_ESTIMATE);
        fftwf_free (complex);
        fftwf_free (real);
    }

    ~Plans()
    {
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
    }

    static const Plans& forSize (int size)
    {
        static std::mutex plannerLock;
        static std::map<int, std::unique_ptr<Plans>> plans;

        const std::lock_guard<std::mutex> lock (plannerLock);
        auto& entry = plans[size];

        if (entry == nullptr)
            entry = std::make_unique<Plans> (size);

        return *entry;
    }

    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

PartitionedConvolution::AlignedFloats::AlignedFloats (std::size_t count)
    : data (fftwf_alloc_real (count)), size (count)
{
    if (data == nullptr)
        throw std::bad_alloc();

    std::fill (data, data + count, 0.0f);
}

PartitionedConvolution::AlignedFloats::~AlignedFloats()
{
    fftwf_free (data);
}

//==============================================================================
void PartitionedConvolution::setSimdEnabled (bool enabled) noexcept
{
    simdEnabled = enabled;
}

bool PartitionedConvolution::isSimdEnabled() noexcept
{
    return simdEnabled.load() && PartitionedConvolutionAvx2::available()
           && OversampledAmplifier::fastestCodePath() == OversampledAmplifier::CodePath::avx2;
}

int PartitionedConvolution::partitionLengthFor (int maxBlock) noexcept
{
    // Blocks of the host's size complete a partition in one call, the cheapest case; beyond
    // 1024 a call that fills part of a block would pay for transforms far larger than itself.
    // Below 64 the transforms cost mostly their fixed share per call, so that partitions of 64
    // filled in two or four calls cost less than partitions of the host's size.
    int length = 64;

    while (length < maxBlock && length < 1024)
        length *= 2;

    return length;
}

//==============================================================================
PartitionedConvolution::PartitionedConvolution (const float* response, int length, int partitionLength)
    : blockLength (partitionLength),
      binCount (roundUpToEight (partitionLength + 1)),
      responseLength (std::max (1, length)),
      laterStart (laterStartFor (responseLength, partitionLength)),
      partitionCount (((laterStart > 0 ? laterStart : responseLength) + partitionLength - 1) / partitionLength),
      plans (Plans::forSize (2 * partitionLength)),
      partitions (static_cast<std::size_t> (partitionCount) * 2 * static_cast<std::size_t> (binCount)),
      history (partitions.size),
      tail (2 * static_cast<std::size_t> (binCount)),
      // Short blocks slide along a strip of at least 512 samples, moved back once at its end.
      frame (static_cast<std::size_t> (std::max (2 * partitionLength, 512))),
      spectrum (2 * static_cast<std::size_t> (binCount)),
      result (2 * static_cast<std::size_t> (partitionLength))
{
    assert (partitionLength >= 16 && (partitionLength & (partitionLength - 1)) == 0);

    // Each partition's spectrum, with the inverse transform's 1 / N folded in.
    const auto scale = 1.0f / static_cast<float> (2 * blockLength);
    auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data);

    for (int p = 0; p < partitionCount; ++p)
    {
        std::fill (frame.data, frame.data + 2 * blockLength, 0.0f);
        const auto start = p * blockLength;
        const auto count = std::min (blockLength, (laterStart > 0 ? laterStart : length) - start);

        for (int i = 0; i < count; ++i)
            frame.data[i] = response[start + i] * scale;

        fftwf_execute_dft_r2c (plans.forward, frame.data, bins);
        auto* re = partitions.data + static_cast<std::size_t> (p) * 2 * static_cast<std::size_t> (binCount);

        for (int k = 0; k <= blockLength; ++k)
        {
            re[k] = bins[k][0];
            re[binCount + k] = bins[k][1];
        }
    }

    if (laterStart > 0)
    {
        later = std::make_unique<PartitionedConvolution> (response + laterStart, length - laterStart, laterStart);
        laterInput.assign (static_cast<std::size_t> (laterStart), 0.0f);
        laterOutput.assign (static_cast<std::size_t> (laterStart), 0.0f);
    }

    reset();
}

int PartitionedConvolution::laterStartFor (int length, int partitionLength) noexcept
{
    // Eight short partitions, at least 256 samples, before the long ones, and only where at least
    // two long ones follow: a shorter rest costs more in the long transforms than it saves.
    const auto start = std::max (256, 8 * partitionLength);
    return partitionLength <= 512 && length >= 3 * start ? start : 0;
}

PartitionedConvolution::~PartitionedConvolution() = default;

void PartitionedConvolution::reset() noexcept
{
    for (auto* buffer : { &history, &tail, &frame, &spectrum })
        std::fill (buffer->data, buffer->data + buffer->size, 0.0f);

    historyHead = 0;
    filled = 0;
    frameStart = 0;

    if (later != nullptr)
    {
        later->reset();
        std::fill (laterInput.begin(), laterInput.end(), 0.0f);
        std::fill (laterOutput.begin(), laterOutput.end(), 0.0f);
        laterFilled = 0;
    }
}

void PartitionedConvolution::process (const float* input, float* output, int numSamples) noexcept
{
    if (later == nullptr)
        return processHead (input, output, numSamples);

    while (numSamples > 0)
    {
        const auto count = std::min (numSamples, laterStart - laterFilled);

        // Kept before the head's output may overwrite it.
        std::copy (input, input + count, laterInput.data() + laterFilled);
        processHead (input, output, count);

        for (int i = 0; i < count; ++i)
            output[i] += laterOutput[static_cast<std::size_t> (laterFilled + i)];

        laterFilled += count;
        input += count;
        output += count;
        numSamples -= count;

        if (laterFilled == laterStart)
        {
            later->process (laterInput.data(), laterOutput.data(), laterStart);
            laterFilled = 0;
        }
    }
}

void PartitionedConvolution::processHead (const float* input, float* output, int numSamples) noexcept
{
    const auto simd = isSimdEnabled();
    auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data);

    while (numSamples > 0)
    {
        const auto newestSlot = (historyHead + 1) % partitionCount;

        if (filled == 0)
        {
            // Block k - 1 - age meets partition age + 1.
            (simd ? PartitionedConvolutionAvx2::sumProducts : sumProductsPortable)
                (history.data, partitions.data, historyHead, partitionCount, partitionCount - 1, binCount, tail.data);
        }

        const auto count = std::min (numSamples, blockLength - filled);

        // The input first, so that the output may overwrite it; a block that a call does not
        // fill starts from silence.
        auto* window = frame.data + frameStart;

        if (filled == 0 && count < blockLength)
            std::fill (window + blockLength + count, window + 2 * blockLength, 0.0f);

        std::copy (input, input + count, window + blockLength + filled);
        fftwf_execute_dft_r2c (plans.forward, window, bins);
        // The last call left its sums in the bins past B, which the transform does not write.
        std::fill (spectrum.data + 2 * (blockLength + 1), spectrum.data + spectrum.size, 0.0f);

        (simd ? PartitionedConvolutionAvx2::addNewest : addNewestPortable)
            (spectrum.data, partitions.data, tail.data, historySlot (newestSlot), binCount);

        fftwf_execute_dft_c2r (plans.inverse, bins, result.data);
        std::copy (result.data + blockLength + filled, result.data + blockLength + filled + count, output);

        filled += count;
        input += count;
        output += count;
        numSamples -= count;

        if (filled == blockLength)
        {
            historyHead = newestSlot;
            frameStart += blockLength;

            if (frameStart + 2 * blockLength > static_cast<int> (frame.size))
            {
                std::copy (window + blockLength, window + 2 * blockLength, frame.data);
                frameStart = 0;
            }
            filled = 0;
        }
    }
}
