/*
 * Checks that Biquad sections holding the framework's IIR coefficients filter exactly as
 * juce::dsp::IIR::Filter does. A five-section cascade goes through Biquad::process in blocks of
 * uneven size, then through the same sections one sample at a time after a reset. Two cascades of
 * two and three sections also run side by side through processTwo. Every comparison is exact float
 * equality, so any change in the order of a section's arithmetic fails it. The inputs are seeded
 * noise in [-1, 1), so every run sees the same samples.
 */
#include <gtest/gtest.h>

#include "processor/amp/Biquad.h"

// The chain's filters must sound exactly like the framework's, alone and in cascades.
TEST (Biquad, CascadeMatchesTheFrameworkFilterSampleForSample)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // Every design uses this one rate; cutoffs from 15 Hz to 8.5 kHz sit far below its Nyquist
    // frequency of 192 kHz.
    constexpr double rate = 384000.0;
    // First-order and second-order designs are mixed, so the sections must handle both coefficient
    // layouts.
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
    // There are five named sections because process takes them as separate arguments; this array
    // lets the loop below reach them by index.
    Biquad* ours[] = { &a, &b, &c, &d, &e };

    for (size_t i = 0; i < std::size (designs); ++i)
    {
        reference.emplace_back (designs[i]);
        // The section and the reference filter hold the same reference-counted coefficient object.
        ours[i]->coefficients = designs[i];
    }

    auto expected = input;

    // Each sample passes through all five reference filters in list order, which is the order
    // process must apply them in.
    for (auto& x : expected)
        for (auto& filter : reference)
            x = filter.processSample (x);

    // In uneven blocks, the state carried across them.
    auto actual = input;

    // Block sizes follow size * 3 % 997 + 1, giving 1, 4, 13, 40, 121, 364, 96, 289 and so on:
    // they grow and then wrap to short blocks, and jmin trims the last one.
    for (int start = 0, size = 1; start < (int) actual.size(); start += size, size = size * 3 % 997 + 1)
        Biquad::process (actual.data() + start, juce::jmin (size, (int) actual.size() - start), a, b, c, d, e);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "sample " << i;

    // One section at a time gives the same.
    auto single = input;
    // The block run left state in the sections, and the reference started from zero. Nothing sets
    // the coefficients again, so this relies on reset keeping them.
    a.reset(); b.reset(); c.reset(); d.reset(); e.reset();

    for (auto& x : single)
        for (auto* filter : ours)
            x = filter->processSample (x);

    // Matching the same expected samples shows that processSample and process do the same
    // arithmetic.
    EXPECT_EQ (single, expected);
}

// Two cascades in one pass over two buffers: each exactly as the framework's filters give it.
TEST (Biquad, TwoCascadesSideBySideMatchTheFrameworkFilters)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    constexpr double rate = 384000.0;
    const Coefficients::Ptr designsA[] = { Coefficients::makeFirstOrderHighPass (rate, 220.0f),
                                           Coefficients::makeLowPass (rate, 7000.0f, 0.65f) };
    const Coefficients::Ptr designsB[] = { Coefficients::makeFirstOrderHighPass (rate, 15.0f),
                                           Coefficients::makeLowPass (rate, 8500.0f, 0.65f),
                                           Coefficients::makePeakFilter (rate, 250.0f, 0.9f, 1.19f) };

    juce::Random random (3);
    std::vector<float> inputA (3000), inputB (3000);

    for (size_t i = 0; i < inputA.size(); ++i)
    {
        inputA[i] = random.nextFloat() * 2.0f - 1.0f;
        inputB[i] = random.nextFloat() * 2.0f - 1.0f;
    }

    auto expectedA = inputA, expectedB = inputB;

    // Each call builds its own filters, so cascades A and B share no state.
    auto filterWith = [] (auto& samples, const auto& designs)
    {
        std::vector<juce::dsp::IIR::Filter<float>> reference;

        for (const auto& design : designs)
            reference.emplace_back (design);

        for (auto& x : samples)
            for (auto& filter : reference)
                x = filter.processSample (x);
    };

    filterWith (expectedA, designsA);
    filterWith (expectedB, designsB);

    Biquad a1, a2, b1, b2, b3;
    a1.coefficients = designsA[0]; a2.coefficients = designsA[1];
    b1.coefficients = designsB[0]; b2.coefficients = designsB[1]; b3.coefficients = designsB[2];

    auto actualA = inputA, actualB = inputB;

    // Both buffers advance by the same start, so processTwo takes one sample count for the pair.
    for (int start = 0, size = 1; start < (int) actualA.size(); start += size, size = size * 3 % 997 + 1)
        Biquad::processTwo (actualA.data() + start, Biquad::Cascade<2> { &a1, &a2 },
                            actualB.data() + start, Biquad::Cascade<3> { &b1, &b2, &b3 },
                            juce::jmin (size, (int) actualA.size() - start));

    // Each buffer must match its own cascade exactly, so processTwo must never mix state or
    // samples between the two.
    EXPECT_EQ (actualA, expectedA);
    EXPECT_EQ (actualB, expectedB);
}
