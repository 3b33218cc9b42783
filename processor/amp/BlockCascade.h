#pragma once

#include "processor/amp/Biquad.h"

#include <initializer_list>

// A cascade of first- and second-order sections in block (state-space) form: eight samples at
// a time, each output a weighted sum of the cascade's state before the block and of the
// block's eight inputs, and the state after the block likewise. The eight outputs of a block
// then come from independent multiply-adds instead of one long recurrence, and the recurrence
// left (state to state, once per eight samples) is short.
//
// The weights are worked out in double precision from the sections' own float coefficients,
// so this is the same filter as the sections run one sample at a time, rounded differently.
class BlockCascade
{
public:
    static constexpr int blockLength = 8;
    static constexpr int maxOrder = 8;

    // Takes the sections' current designs (first-order ones add one state, second-order two)
    // and clears the state, or keeps it for a new design of the same sections (a knob turned).
    // Allocates nothing; a few microseconds.
    void design (std::initializer_list<const Biquad*> sections, bool keepState = false) noexcept;
    void reset() noexcept;

    int getOrder() const noexcept { return order; }

    // How process runs. In block form every sample goes through the weights below, in blocks
    // of eight counted from the reset whatever the host's blocks, so that the host's block size
    // cannot change a sample: in four-lane SSE2 arithmetic on any x86-64 processor, or in AVX2
    // and FMA only where the processor has both, the two apart by rounding alone. Sample by
    // sample, every sample goes through the sections' own float arithmetic: the framework
    // filters' samples exactly. Any form may follow any other, at any sample.
    enum class Form { samples, blockSse2, blockAvx2 };

    static constexpr Form blockForm (bool avx2) noexcept { return avx2 ? Form::blockAvx2 : Form::blockSse2; }

    // numSamples in place.
    void process (float* data, int numSamples, Form form) noexcept;

    // Sample by sample, or in block form on the baseline build.
    void process (float* data, int numSamples, bool inBlocks) noexcept
    {
        process (data, numSamples, inBlocks ? Form::blockSse2 : Form::samples);
    }

    // Row j or i: the weights of state j or input i in the eight outputs, or in the next state
    // (lanes beyond the order are zero). The rows are 32-byte aligned.
    alignas (32) float stateToOutput[maxOrder][blockLength] {};
    alignas (32) float inputToOutput[blockLength][blockLength] {};
    alignas (32) float stateToState[maxOrder][blockLength] {};
    alignas (32) float inputToState[blockLength][blockLength] {};

    // The weights of the inputs (row 0) and of the states (row 1) in the last state after the
    // block: for a four-lane form with the last state alone in its half of eight, which takes
    // it as one sum of products rather than a lane of a whole row's.
    alignas (32) float lastStateWeights[2][blockLength] {};

    // The state between blocks, in the lanes 0 to order - 1: each section's, in order, as
    // Biquad keeps it.
    alignas (32) float state[blockLength] {};

    // A block begun in block form: its inputs so far (zero after them) and how many; until it
    // is whole, the state is the one at its start.
    alignas (32) float pending[blockLength] {};
    int filled = 0;

private:
    void processBlockFormSse2 (float* data, int numSamples) noexcept;
    void processBlockFormAvx2 (float* data, int numSamples) noexcept;
    void processSamples (float* data, int numSamples) noexcept;

    // Brings the state from the start of a block begun in block form to the last sample taken.
    void settle() noexcept;

    template <int NumSections>
    void runSamples (float* data, int numSamples) noexcept;

    struct Section
    {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        int order = 0;
    };

    Section sections[maxOrder];
    int numSections = 0;
    int order = 0;
};
