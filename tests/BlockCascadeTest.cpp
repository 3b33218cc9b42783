#include <gtest/gtest.h>

#include "processor/amp/BlockCascade.h"
#include "processor/amp/OversampledAmplifier.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;
constexpr double rate = 48000.0;

// A tone stack's four sections, or (with the high-pass) a first-order section among them.
struct Designs
{
    std::vector<Coefficients::Ptr> list;

    static Designs make (float tilt, bool withFirstOrder)
    {
        Designs d;

        if (withFirstOrder)
            d.list.push_back (Coefficients::makeFirstOrderHighPass (rate, 40.0f));

        d.list.push_back (Coefficients::makeLowShelf (rate, 120.0f, 0.7f, 2.0f * tilt));
        d.list.push_back (Coefficients::makePeakFilter (rate, 700.0f, 0.9f, 0.5f / tilt));
        d.list.push_back (Coefficients::makeHighShelf (rate, 2800.0f, 0.7f, tilt));

        if (! withFirstOrder)
            d.list.push_back (Coefficients::makePeakFilter (rate, 4500.0f, 0.7f, 1.5f));

        return d;
    }
};

// The same sections in double precision, with the float coefficients.
struct Reference
{
    std::vector<std::array<double, 7>> sections;   // b0 b1 b2 a1 a2 s1 s2

    void design (const Designs& d)
    {
        sections.resize (d.list.size());

        for (size_t i = 0; i < d.list.size(); ++i)
        {
            const auto* c = d.list[i]->getRawCoefficients();
            auto& s = sections[i];

            if (d.list[i]->getFilterOrder() >= 2)
                s = { c[0], c[1], c[2], c[3], c[4], s[5], s[6] };
            else
                s = { c[0], c[1], 0.0, c[2], 0.0, s[5], 0.0 };
        }
    }

    double run (double x)
    {
        for (auto& s : sections)
        {
            const auto y = s[0] * x + s[5];
            s[5] = s[1] * x - s[3] * y + s[6];
            s[6] = s[2] * x - s[4] * y;
            x = y;
        }

        return x;
    }
};
} // namespace

// Sample by sample the cascade is the framework's float filters to the bit; in block form it
// is the same filter within rounding. Both forms share one state: they may follow each other
// at any sample, across blocks of any length, and a new design of the same sections (a knob
// turned) keeps the state as the framework's filters do.
TEST (BlockCascade, BothFormsRunTheSectionsFiltersOnOneState)
{
    const bool haveBlockForm = OversampledAmplifier::fastestCodePath() == OversampledAmplifier::CodePath::avx2;

    for (const auto withFirstOrder : { false, true })
    {
        SCOPED_TRACE (withFirstOrder ? "with a first-order section" : "four second-order sections");

        for (const auto mixed : { false, true })
        {
            if (mixed && ! haveBlockForm)
                continue;

            auto designs = Designs::make (1.0f, withFirstOrder);
            std::vector<juce::dsp::IIR::Filter<float>> framework;
            std::vector<Biquad> biquads (designs.list.size());
            Reference reference;
            reference.design (designs);

            for (size_t i = 0; i < designs.list.size(); ++i)
            {
                framework.emplace_back (designs.list[i]);
                biquads[i].coefficients = designs.list[i];
            }

            BlockCascade cascade;
            auto designCascade = [&] (bool keepState)
            {
                cascade.design ({ &biquads[0], &biquads[1], &biquads[2], &biquads[3] }, keepState);
            };
            designCascade (false);
            EXPECT_EQ (cascade.getOrder(), withFirstOrder ? 7 : 8);

            juce::Random random (41);
            std::vector<float> data (700);
            double worst = 0.0;
            int position = 0;

            for (int b = 0, size = 3; b < 80; ++b, size = size * 7 % 700 + 1)
            {
                // A knob turned now and then.
                if (b % 20 == 19)
                {
                    designs = Designs::make (1.0f + 0.1f * static_cast<float> (b / 20), withFirstOrder);
                    reference.design (designs);

                    for (size_t i = 0; i < designs.list.size(); ++i)
                    {
                        *framework[i].coefficients = *designs.list[i];
                        *biquads[i].coefficients = *designs.list[i];
                    }

                    designCascade (true);
                }

                for (int i = 0; i < size; ++i)
                    data[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;

                const auto blockForm = mixed && b % 3 != 1;
                std::vector<float> ours (data.begin(), data.begin() + size);
                cascade.process (ours.data(), size, blockForm);

                for (int i = 0; i < size; ++i)
                {
                    auto expected = data[(size_t) i];

                    for (auto& f : framework)
                        expected = f.processSample (expected);

                    const auto inDoubles = reference.run (data[(size_t) i]);

                    if (! mixed)
                    {
                        ASSERT_EQ (ours[(size_t) i], expected) << "sample " << position + i;
                    }

                    worst = std::max (worst, std::abs (ours[(size_t) i] - inDoubles));
                }

                position += size;
            }

            // A shelf at 120 Hz in float is some 5e-5 from itself in doubles, either way.
            std::printf ("%s: %.2e from the filters in doubles\n", mixed ? "block and sample forms" : "sample form", worst);
            EXPECT_LE (worst, 1.5e-4);
        }
    }
}

// In block form the blocks of eight are counted from the reset, and a block the host's block
// ends inside gives the very samples it gives whole: any chunking, the same samples.
TEST (BlockCascade, InBlockFormTheHostsBlocksChangeNoSample)
{
    if (OversampledAmplifier::fastestCodePath() != OversampledAmplifier::CodePath::avx2)
        GTEST_SKIP() << "this processor lacks AVX2 and FMA";

    const auto designs = Designs::make (1.3f, false);
    std::vector<Biquad> biquads (designs.list.size());

    for (size_t i = 0; i < designs.list.size(); ++i)
        biquads[i].coefficients = designs.list[i];

    juce::Random random (5);
    std::vector<float> input (3000);

    for (auto& x : input)
        x = random.nextFloat() * 2.0f - 1.0f;

    auto render = [&] (const std::function<int()>& nextBlock)
    {
        BlockCascade cascade;
        cascade.design ({ &biquads[0], &biquads[1], &biquads[2], &biquads[3] });
        auto data = input;

        for (int start = 0; start < (int) data.size();)
        {
            const auto size = std::min (nextBlock(), (int) data.size() - start);
            cascade.process (data.data() + start, size, true);
            start += size;
        }

        return data;
    };

    const auto whole = render ([] { return 512; });
    int next = 0;

    for (const auto& blocks : std::vector<std::function<int()>> { [] { return 1; }, [] { return 7; },
                                                                  [&next] { return 1 + (next++ * 37) % 300; } })
        EXPECT_EQ (render (blocks), whole);
}
