#pragma once

// PartitionedConvolution's spectra arithmetic built for AVX2 and FMA, in a file of its own built
// for that target; the portable forms in PartitionedConvolution.cpp do the same sums. Spectra
// are split: binCount real parts, then binCount imaginary parts; binCount a multiple of 8.
namespace PartitionedConvolutionAvx2
{
// Up to this many bins (partitions of up to 256 samples) the sums stay in registers through
// every age; beyond it each age is read straight through with the sum in memory.
constexpr int largestBinCountInRegisters = 264;

bool available() noexcept;

// sum = the sum over ages 0 to ages - 1 of the history's slot newestSlot - age (round the ring
// of slots) times partition age + 1, summed in that order.
void sumProducts (const float* history, const float* partitions, int newestSlot, int slots, int ages,
                  int binCount, float* sum) noexcept;

// bins holds the newest block's spectrum, interleaved; it goes split to newest, and tail plus
// its product with partition 0 goes back into bins, interleaved, for the inverse transform.
void addNewest (float* bins, const float* h, const float* tail, float* newest, int binCount) noexcept;
} // namespace PartitionedConvolutionAvx2
