/*
 * Builds the block-form weights for a filter cascade and also runs it sample by sample. design
 * copies each Biquad's float coefficients, then simulates the cascade in double precision over
 * eight samples, with one unit state or one unit input at a time. Because the cascade is linear,
 * those responses become the rows of the weight tables. process dispatches to a block form, or to
 * the sample loop once settle has carried the state past any half-filled block.
 */
#include "processor/amp/BlockCascade.h"

#include <algorithm>

namespace
{
// One sample through the cascade in the sections' own (transposed direct form II) arithmetic,
// in double precision, with the states of all sections in one list.
template <typename Sections>
double step (const Sections& sections, int numSections, double* state, double x)
{
    for (int i = 0; i < numSections; ++i)
    {
        const auto& s = sections[i];
        const auto y = s.b0 * x + state[0];

        if (s.order == 2)
        {
            state[0] = s.b1 * x - s.a1 * y + state[1];
            state[1] = s.b2 * x - s.a2 * y;
        }
        else
        {
            state[0] = s.b1 * x - s.a1 * y;
        }

        // Moves the pointer on by the section's order, so the flat list holds each section's
        // states back to back, the same way the state array does.
        state += s.order;
        x = y;
    }

    return x;
}
} // namespace

void BlockCascade::design (std::initializer_list<const Biquad*> filters, bool keepState) noexcept
{
    // The half-filled block's state is carried forward under the old coefficients before the
    // weights it began with are replaced.
    if (keepState)
        settle();

    struct Wide { double b0, b1, b2, a1, a2; int order; };
    Wide wide[maxOrder];
    numSections = 0;
    order = 0;

    for (const auto* filter : filters)
    {
        const auto& c = *filter->coefficients;
        const auto* raw = c.getRawCoefficients();

        // A section that would push the total order past maxOrder ends the list here; the sections
        // before it remain the cascade.
        if (order + (c.getFilterOrder() >= 2 ? 2 : 1) > maxOrder)
        {
            jassertfalse;
            break;
        }

        auto& s = sections[numSections];

        if (c.getFilterOrder() >= 2)
            s = { raw[0], raw[1], raw[2], raw[3], raw[4], 2 };
        else
            s = { raw[0], raw[1], 0.0f, raw[2], 0.0f, 1 };

        // The double copy is widened from the rounded float values, so the weights describe
        // exactly the filter that the sample loop runs.
        wide[numSections++] = { s.b0, s.b1, s.b2, s.a1, s.a2, s.order };
        order += s.order;
    }

    // Each weight is the response to a unit state or a unit input, the system being linear.
    auto respond = [&] (int unitState, int unitInput, float (&outputs)[blockLength], float (&next)[blockLength])
    {
        // Starts from all-zero state except the one unit lane, so each call isolates one column of
        // the linear map.
        double s[maxOrder] {};

        if (unitState >= 0)
            s[unitState] = 1.0;

        // The input is 1 only at sample unitInput; -1 never matches, which leaves a pure state
        // response.
        for (int k = 0; k < blockLength; ++k)
            outputs[k] = static_cast<float> (step (wide, numSections, s, k == unitInput ? 1.0 : 0.0));

        for (int j = 0; j < blockLength; ++j)
            next[j] = j < order ? static_cast<float> (s[j]) : 0.0f;
    };

    // States past the order get zero rows, so a lower order designed after a higher one leaves no
    // stale weights behind.
    for (int j = 0; j < maxOrder; ++j)
    {
        if (j < order)
        {
            respond (j, -1, stateToOutput[j], stateToState[j]);
        }
        else
        {
            std::fill (std::begin (stateToOutput[j]), std::end (stateToOutput[j]), 0.0f);
            std::fill (std::begin (stateToState[j]), std::end (stateToState[j]), 0.0f);
        }
    }

    // For input i, the outputs before i come out exactly zero, and the partial-block path depends
    // on that.
    for (int i = 0; i < blockLength; ++i)
        respond (-1, i, inputToOutput[i], inputToState[i]);

    for (int k = 0; k < blockLength; ++k)
    {
        // Reads lane order - 1 of each row: for order 3 that is lane 2, taken once per input in
        // row 0 and once per state in row 1.
        lastStateWeights[0][k] = order > 0 ? inputToState[k][order - 1] : 0.0f;
        lastStateWeights[1][k] = order > 0 ? stateToState[k][order - 1] : 0.0f;
    }

    // Without keepState, the new design starts from silence with no block pending.
    if (! keepState)
        reset();
}

void BlockCascade::process (float* data, int numSamples, Form form) noexcept
{
    switch (form)
    {
        case Form::blockSse2: processBlockFormSse2 (data, numSamples); break;
        case Form::blockAvx2: processBlockFormAvx2 (data, numSamples); break;
        // The sample loop needs the true state at the last sample taken, so any half-filled block
        // is settled first.
        case Form::samples:   settle(); processSamples (data, numSamples); break;
    }
}

void BlockCascade::settle() noexcept
{
    if (filled == 0)
        return;

    // Those samples' outputs went out already; this only moves the state on past them.
    float scratch[blockLength];
    std::copy (pending, pending + filled, scratch);
    // Runs only the filled samples, so the state lands exactly after the last one taken.
    processSamples (scratch, filled);
    // Cleared so that the next block-form call starts a fresh block of eight.
    std::fill (std::begin (pending), std::end (pending), 0.0f);
    filled = 0;
}

template <int NumSections>
void BlockCascade::runSamples (float* data, int numSamples) noexcept
{
    // The state in locals, section by section as Biquad keeps it: a first-order section's
    // second state is always zero.
    constexpr auto count = static_cast<size_t> (NumSections);
    Section c[count];
    float s1[count], s2[count];

    // lane advances by each section's order, so every section gets its own starting lane: orders
    // 2, 1 and 2 start at lanes 0, 2 and 3.
    for (size_t i = 0, lane = 0; i < count; lane += static_cast<size_t> (c[i++].order))
    {
        c[i] = sections[i];
        s1[i] = state[lane];
        s2[i] = c[i].order == 2 ? state[lane + 1] : 0.0f;
    }

    for (int n = 0; n < numSamples; ++n)
    {
        auto x = data[n];

       #pragma GCC unroll 8
        for (size_t i = 0; i < count; ++i)
        {
            const auto y = (x * c[i].b0) + s1[i];
            s1[i] = (x * c[i].b1) - (y * c[i].a1) + s2[i];
            s2[i] = (x * c[i].b2) - (y * c[i].a2);
            x = y;
        }

        data[n] = x;
    }

    for (size_t i = 0, lane = 0; i < count; lane += static_cast<size_t> (c[i++].order))
    {
        state[lane] = s1[i];

        // Only a second-order section owns a second lane; writing one for a first-order section
        // would overwrite the next section's first state.
        if (c[i].order == 2)
            state[lane + 1] = s2[i];
    }
}

void BlockCascade::processSamples (float* data, int numSamples) noexcept
{
    // The section count picks a fixed-size instance whose inner loop can unroll; with zero
    // sections the data passes through unchanged.
    switch (numSections)
    {
        case 1:  runSamples<1> (data, numSamples); break;
        case 2:  runSamples<2> (data, numSamples); break;
        case 3:  runSamples<3> (data, numSamples); break;
        case 4:  runSamples<4> (data, numSamples); break;
        case 5:  runSamples<5> (data, numSamples); break;
        case 6:  runSamples<6> (data, numSamples); break;
        case 7:  runSamples<7> (data, numSamples); break;
        case 8:  runSamples<8> (data, numSamples); break;
        default: break;
    }
}

void BlockCascade::reset() noexcept
{
    // Clears the states and any half-filled block; the designed weights stay as they are.
    std::fill (std::begin (state), std::end (state), 0.0f);
    std::fill (std::begin (pending), std::end (pending), 0.0f);
    filled = 0;
}
