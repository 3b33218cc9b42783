#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Convolution with a fixed response, without latency: the response is cut into partitions of
// the partition length, each convolved in the frequency domain against the input's recent
// blocks (uniformly partitioned overlap-save). A block not yet complete is transformed as far
// as it goes, so every call's output is ready at once whatever the caller's block sizes.
//
// Short partitions make a long response expensive (each output sample meets every partition).
// So for them only the response's head is partitioned that finely; the rest goes to an engine
// of long partitions, fed whole blocks of past input, whose output is due only after each block.
//
// Built off the audio thread; process() allocates nothing, locks nothing and may run in place.
// The transforms' plans are shared by every engine of a size, so an engine can be destroyed on
// any thread but the audio thread without touching the transform library's planner.
class PartitionedConvolution
{
public:
    // The partition length for a host's largest block: a power of two, at least 64.
    static int partitionLengthFor (int maxBlock) noexcept;

    // response: the samples as they are to be convolved (already at the session's rate and
    // level). partitionLength: a power of two from 16 to 4096.
    PartitionedConvolution (const float* response, int responseLength, int partitionLength);
    ~PartitionedConvolution();

    void reset() noexcept;
    void process (const float* input, float* output, int numSamples) noexcept;

    int getResponseLength() const noexcept { return responseLength; }
    int getPartitionLength() const noexcept { return blockLength; }

    // The spectra's arithmetic runs in AVX2 and FMA where the amplifier does, else in the
    // portable form.
    static void setSimdEnabled (bool enabled) noexcept;   // for tests: the portable form
    static bool isSimdEnabled() noexcept;

    PartitionedConvolution (const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator= (const PartitionedConvolution&) = delete;

private:
    struct Plans;
    struct AlignedFloats
    {
        explicit AlignedFloats (std::size_t count);
        ~AlignedFloats();
        AlignedFloats (const AlignedFloats&) = delete;
        AlignedFloats& operator= (const AlignedFloats&) = delete;
        float* data;
        std::size_t size;
    };

    // Where the long partitions take over, or 0 where this engine's partitions cover it all.
    static int laterStartFor (int responseLength, int partitionLength) noexcept;

    void processHead (const float* input, float* output, int numSamples) noexcept;
    float* historySlot (int slot) const noexcept { return history.data + static_cast<std::size_t> (slot) * 2 * static_cast<std::size_t> (binCount); }

    const int blockLength;       // B: partition and input block length
    const int binCount;          // B + 1 bins, rounded up to a multiple of 8
    const int responseLength;
    const int laterStart;        // L: the response from here on goes to `later`, or 0
    const int partitionCount;
    const Plans& plans;

    // Spectra are kept split, real parts then imaginary parts, binCount of each; the bins past
    // B stay zero.
    AlignedFloats partitions;    // the response's spectra, scaled for the inverse transform
    AlignedFloats history;       // the input blocks' spectra, newest at historyHead; the slot
                                 // after it (the oldest, no longer heard) takes the block being filled
    AlignedFloats tail;          // the older partitions' sum for the block being filled
    AlignedFloats frame;         // from frameStart: the last complete block, then the block being filled
    AlignedFloats spectrum;      // interleaved complex bins for the transforms, binCount of them
    AlignedFloats result;        // the inverse transform's output

    int historyHead = 0;
    int filled = 0;              // samples of the block being filled
    int frameStart = 0;

    // The response from L on, convolved with the input L samples late: each block of L input
    // samples, once complete, gives the next L samples' share.
    std::unique_ptr<PartitionedConvolution> later;
    std::vector<float> laterInput, laterOutput;
    int laterFilled = 0;
};
