/*
 * Copies the shared coefficients and this filter's states into a Section; a first-order design
 * supplies b0, b1 and a1, and the rest are padded with zeros.
 */
#include "processor/amp/Biquad.h"

Biquad::Section Biquad::load() const noexcept
{
    const auto* c = coefficients->getRawCoefficients();

    if (coefficients->getFilterOrder() >= 2)
        return { c[0], c[1], c[2], c[3], c[4], state1, state2 };

    return { c[0], c[1], 0.0f, c[2], 0.0f, state1, 0.0f };
}
