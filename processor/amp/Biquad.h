#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// A first- or second-order IIR section with the framework's coefficient objects and its
// transposed direct form II arithmetic, operation for operation, so it sounds exactly like
// juce::dsp::IIR::Filter<float>. What it adds is a cascade loop: several sections run
// sample by sample in one pass with their states in registers, so that their recurrences
// overlap instead of each filter walking the block on its own.
class Biquad
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    // Shared like the framework filter's: a redesign may rewrite the object in place.
    Coefficients::Ptr coefficients { new Coefficients (1.0f, 0.0f, 1.0f, 0.0f) };

    void reset() noexcept { state1 = state2 = 0.0f; }

    float processSample (float x) noexcept
    {
        auto section = load();
        const auto y = section.process (x);
        store (section);
        return y;
    }

    // data runs through the filters in the order given, in place.
    template <typename... Filters>
    static void process (float* data, int numSamples, Filters&... filters) noexcept
    {
        process (data, numSamples, std::array<Biquad*, sizeof... (Filters)> { &filters... });
    }

    template <size_t N>
    using Cascade = std::array<Biquad*, N>;

    template <size_t N>
    static void process (float* data, int numSamples, const Cascade<N>& filters) noexcept
    {
        Section sections[N];

        for (size_t f = 0; f < N; ++f)
            sections[f] = filters[f]->load();

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = data[i];

           #pragma GCC unroll 8
            for (size_t f = 0; f < N; ++f)
                x = sections[f].process (x);

            data[i] = x;
        }

        for (size_t f = 0; f < N; ++f)
            filters[f]->store (sections[f]);
    }

    // Two cascades over two buffers in one pass, each giving what process gives: one cascade's
    // recurrence alone leaves the processor waiting, two side by side overlap.
    template <size_t N, size_t M>
    static void processTwo (float* dataA, const Cascade<N>& a, float* dataB, const Cascade<M>& b, int numSamples) noexcept
    {
        Section sectionsA[N], sectionsB[M];

        for (size_t f = 0; f < N; ++f)
            sectionsA[f] = a[f]->load();

        for (size_t f = 0; f < M; ++f)
            sectionsB[f] = b[f]->load();

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = dataA[i];
            auto z = dataB[i];

           #pragma GCC unroll 8
            for (size_t f = 0; f < N; ++f)
                x = sectionsA[f].process (x);

           #pragma GCC unroll 8
            for (size_t f = 0; f < M; ++f)
                z = sectionsB[f].process (z);

            dataA[i] = x;
            dataB[i] = z;
        }

        for (size_t f = 0; f < N; ++f)
            a[f]->store (sectionsA[f]);

        for (size_t f = 0; f < M; ++f)
            b[f]->store (sectionsB[f]);
    }

private:
    // A first-order design has b2 = a2 = 0, which leaves its arithmetic unchanged.
    struct Section
    {
        float b0, b1, b2, a1, a2, s1, s2;

        float process (float x) noexcept
        {
            const auto y = (x * b0) + s1;
            s1 = (x * b1) - (y * a1) + s2;
            s2 = (x * b2) - (y * a2);
            return y;
        }
    };

    Section load() const noexcept;
    void store (const Section& section) noexcept { state1 = section.s1; state2 = section.s2; }

    float state1 = 0.0f, state2 = 0.0f;
};
