#include <gtest/gtest.h>

#include "processor/Biquad.h"

// The chain's filters must sound exactly like the framework's, alone and in cascades.
TEST (Biquad, CascadeMatchesTheFrameworkFilterSampleForSample)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    constexpr double rate = 384000.0;
    const Coefficients::Ptr designs[] = {
        Coefficients::makeFirstOrderHighPass (rate, 15.0f),
        Coefficients::makeLowPass (rate, 8500.0f, 0.65f),
        Coefficients::makePeakFilter (rate, 250.0f, 0.9f, 1.19f),
        Coefficients::makeLowShelf (rate, 120.0f, 0.7f, 0.25f),
        Coefficients::makeFirstOrderLowPass (rate, 1000.0f),
    };

    juce::Random random (9);
    std::vector<float> input (3000);

    for (auto& x : input)
        x = random.nextFloat() * 2.0f - 1.0f;

    std::vector<juce::dsp::IIR::Filter<float>> reference;
    Biquad a, b, c, d, e;
    Biquad* ours[] = { &a, &b, &c, &d, &e };

    for (size_t i = 0; i < std::size (designs); ++i)
    {
        reference.emplace_back (designs[i]);
        ours[i]->coefficients = designs[i];
    }

    auto expected = input;

    for (auto& x : expected)
        for (auto& filter : reference)
            x = filter.processSample (x);

    // In uneven blocks, the state carried across them.
    auto actual = input;

    for (int start = 0, size = 1; start < (int) actual.size(); start += size, size = size * 3 % 997 + 1)
        Biquad::process (actual.data() + start, juce::jmin (size, (int) actual.size() - start), a, b, c, d, e);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "sample " << i;

    // One section at a time gives the same.
    auto single = input;
    a.reset(); b.reset(); c.reset(); d.reset(); e.reset();

    for (auto& x : single)
        for (auto* filter : ours)
            x = filter->processSample (x);

    EXPECT_EQ (single, expected);
}
