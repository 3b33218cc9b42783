/*
 * Derives the block weights by running the sections' own per-sample recurrence on unit impulses.
 * design turns each filter into a Section, then respond feeds one unit state or one unit input
 * through eight samples of step. It records the eight outputs and the final state as one row of
 * weights. Rows for states beyond the order are zeroed, and design ends by clearing the state.
 */
#include "processor/BlockCascade.h"

#include <algorithm>
#include <vector>

namespace
{
struct Section
{
    double b0, b1, b2, a1, a2;
    // States the section uses, 1 or 2; step advances its state pointer by this, so the sections'
    // states sit back to back in one list.
    int order;
};

// One sample through the cascade in the sections' own (transposed direct form II) arithmetic,
// with the states of all sections in one list.
double step (const std::vector<Section>& sections, double* state, double x)
{
    for (const auto& s : sections)
    {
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

        state += s.order;
        x = y;
    }

    return x;
}
} // namespace

void BlockCascade::design (std::initializer_list<const Biquad*> filters)
{
    std::vector<Section> sections;
    order = 0;

    for (const auto* filter : filters)
    {
        const auto& c = *filter->coefficients;
        const auto* raw = c.getRawCoefficients();

        if (c.getFilterOrder() >= 2)
            sections.push_back ({ raw[0], raw[1], raw[2], raw[3], raw[4], 2 });
        else
            sections.push_back ({ raw[0], raw[1], 0.0, raw[2], 0.0, 1 });

        order += sections.back().order;
    }

    jassert (order <= maxOrder);

    // Each weight is the response to a unit state or a unit input, the system being linear.
    auto respond = [&] (int unitState, int unitInput, float (&outputs)[blockLength], float (&next)[blockLength])
    {
        // A zero state on every call, so each row holds only the chosen unit's effect; with two
        // second-order sections, unitState 2 is the second section's first state.
        double s[maxOrder] {};

        if (unitState >= 0)
            s[unitState] = 1.0;

        for (int k = 0; k < blockLength; ++k)
            outputs[k] = static_cast<float> (step (sections, s, k == unitInput ? 1.0 : 0.0));

        for (int j = 0; j < blockLength; ++j)
            next[j] = j < order ? static_cast<float> (s[j]) : 0.0f;
    };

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

    for (int i = 0; i < blockLength; ++i)
        respond (-1, i, inputToOutput[i], inputToState[i]);

    reset();
}

void BlockCascade::reset() noexcept
{
    std::fill (std::begin (state), std::end (state), 0.0f);
}
