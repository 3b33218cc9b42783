#pragma once

#include "processor/Biquad.h"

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
    // and clears the state. Not for the audio thread.
    void design (std::initializer_list<const Biquad*> sections);
    void reset() noexcept;

    int getOrder() const noexcept { return order; }

    // Row j or i: the weights of state j or input i in the eight outputs, or in the next state
    // (lanes beyond the order are zero). The rows are 32-byte aligned.
    alignas (32) float stateToOutput[maxOrder][blockLength] {};
    alignas (32) float inputToOutput[blockLength][blockLength] {};
    alignas (32) float stateToState[maxOrder][blockLength] {};
    alignas (32) float inputToState[blockLength][blockLength] {};

    // The state between blocks, in the lanes 0 to order - 1.
    alignas (32) float state[blockLength] {};

private:
    int order = 0;
};
