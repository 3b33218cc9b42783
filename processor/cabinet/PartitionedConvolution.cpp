#include "processor/cabinet/PartitionedConvolution.h"

#include "processor/amp/OversampledAmplifier.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <map>
#include <memory>
#include <mutex>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define QUELLAR_CONVOLUTION_SSE2 1
#else
 #define QUELLAR_CONVOLUTION_SSE2 0
#endif

namespace PartitionedConvolutionAvx2
{
void multiplyAdd (const float* x, const float* h, float* acc, int binCount) noexcept;
bool available() noexcept;
} // namespace PartitionedConvolutionAvx2

namespace
{
int roundUpToEight (int n) noexcept
{
    return (n + 7) & ~7;
}

std::atomic<bool> simdEnabled { true };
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
void PartitionedConvolution::multiplyAddPortable (const float* x, const float* h, float* acc, int bins) noexcept
{
    const auto* xi = x + bins;
    const auto* hi = h + bins;
    auto* ai = acc + bins;

   #if QUELLAR_CONVOLUTION_SSE2
    for (int k = 0; k < bins; k += 4)
    {
        const auto xr4 = _mm_load_ps (x + k), xi4 = _mm_load_ps (xi + k);
        const auto hr4 = _mm_load_ps (h + k), hi4 = _mm_load_ps (hi + k);
        _mm_store_ps (acc + k, _mm_add_ps (_mm_load_ps (acc + k), _mm_sub_ps (_mm_mul_ps (xr4, hr4), _mm_mul_ps (xi4, hi4))));
        _mm_store_ps (ai + k, _mm_add_ps (_mm_load_ps (ai + k), _mm_add_ps (_mm_mul_ps (xr4, hi4), _mm_mul_ps (xi4, hr4))));
    }
   #else
    for (int k = 0; k < bins; ++k)
    {
        acc[k] += x[k] * h[k] - xi[k] * hi[k];
        ai[k] += x[k] * hi[k] + xi[k] * h[k];
    }
   #endif
}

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
    int length = 16;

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
      accumulator (tail.size),
      frame (2 * static_cast<std::size_t> (partitionLength)),
      spectrum (2 * static_cast<std::size_t> (partitionLength + 1)),
      result (frame.size),
      current (tail.size)
{
    assert (partitionLength >= 16 && (partitionLength & (partitionLength - 1)) == 0);

    // Each partition's spectrum, with the inverse transform's 1 / N folded in.
    const auto scale = 1.0f / static_cast<float> (2 * blockLength);

    for (int p = 0; p < partitionCount; ++p)
    {
        std::fill (frame.data, frame.data + frame.size, 0.0f);
        const auto start = p * blockLength;
        const auto count = std::min (blockLength, (laterStart > 0 ? laterStart : length) - start);

        for (int i = 0; i < count; ++i)
            frame.data[i] = response[start + i] * scale;

        transformFrame();
        std::copy (current.data, current.data + current.size, partitions.data + static_cast<std::size_t> (p) * current.size);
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
    for (auto* buffer : { &history, &tail, &accumulator, &frame, &current })
        std::fill (buffer->data, buffer->data + buffer->size, 0.0f);

    historyHead = 0;
    filled = 0;

    if (later != nullptr)
    {
        later->reset();
        std::fill (laterInput.begin(), laterInput.end(), 0.0f);
        std::fill (laterOutput.begin(), laterOutput.end(), 0.0f);
        laterFilled = 0;
    }
}

void PartitionedConvolution::transformFrame() noexcept
{
    auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data);
    fftwf_execute_dft_r2c (plans.forward, frame.data, bins);

    auto* re = current.data;
    auto* im = current.data + binCount;

    for (int k = 0; k <= blockLength; ++k)
    {
        re[k] = bins[k][0];
        im[k] = bins[k][1];
    }
}

void PartitionedConvolution::sumTail() noexcept
{
    std::fill (tail.data, tail.data + tail.size, 0.0f);
    const auto multiplyAdd = isSimdEnabled() ? PartitionedConvolutionAvx2::multiplyAdd : multiplyAddPortable;
    const auto stride = static_cast<std::size_t> (2 * binCount);

    // Block k - 1 - age meets partition age + 1.
    for (int age = 0; age + 1 < partitionCount; ++age)
    {
        const auto slot = (historyHead - age + partitionCount) % partitionCount;
        multiplyAdd (history.data + static_cast<std::size_t> (slot) * stride,
                     partitions.data + static_cast<std::size_t> (age + 1) * stride, tail.data, binCount);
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
    const auto multiplyAdd = isSimdEnabled() ? PartitionedConvolutionAvx2::multiplyAdd : multiplyAddPortable;
    auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data);
    const auto* re = accumulator.data;
    const auto* im = accumulator.data + binCount;

    while (numSamples > 0)
    {
        if (filled == 0)
            sumTail();

        const auto count = std::min (numSamples, blockLength - filled);

        // The input first, so that the output may overwrite it.
        std::copy (input, input + count, frame.data + blockLength + filled);
        transformFrame();

        std::copy (tail.data, tail.data + tail.size, accumulator.data);
        multiplyAdd (current.data, partitions.data, accumulator.data, binCount);

        for (int k = 0; k <= blockLength; ++k)
        {
            bins[k][0] = re[k];
            bins[k][1] = im[k];
        }

        fftwf_execute_dft_c2r (plans.inverse, bins, result.data);
        std::copy (result.data + blockLength + filled, result.data + blockLength + filled + count, output);

        filled += count;
        input += count;
        output += count;
        numSamples -= count;

        if (filled == blockLength)
        {
            historyHead = (historyHead + 1) % partitionCount;
            std::copy (current.data, current.data + current.size, history.data + static_cast<std::size_t> (historyHead) * current.size);
            std::copy (frame.data + blockLength, frame.data + 2 * blockLength, frame.data);
            std::fill (frame.data + blockLength, frame.data + 2 * blockLength, 0.0f);
            filled = 0;
        }
    }
}
