/*
 * Tests BlockCascade, which takes a list of Biquad sections and runs them as one cascade in a
 * per-sample form or in SSE2 or AVX2 block forms. Designs builds five section lists from framework
 * coefficients, with a tilt that shifts their gains or cutoff. Reference reruns the same float
 * coefficients in double precision as a yardstick, and designCascade hands the sections to the
 * cascade by count. The first test checks each mix of forms against the framework filters and that
 * reference, across changing host blocks and redesigns. The second checks that block-form output
 * does not depend on how the host cuts the input. AVX2 cases are skipped on processors without it.
 */
#include <gtest/gtest.h>

#include "processor/amp/BlockCascade.h"
#include "processor/amp/OversampledAmplifier.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;
constexpr double rate = 48000.0;

// Sections as the chain and the amplifier cascade them: a tone stack's four, or a first-order
// high-pass with three, two or none of them beside it, or the pre-filters' three.
struct Designs
{
    enum class Kind { toneStack, firstOrderAndThree, preFilters, firstOrderAndTwo, oneSection };

    std::vector<Coefficients::Ptr> list;

    // Tilt moves the gains: at 1 the low shelf is 2, the high shelf 1 and the 700 Hz peak 0.5; at
    // 1.3 they are 2.6, 1.3 and about 0.385. The 900 Hz pre-filter peak is 1.4 times the tilt.
    static Designs make (float tilt, Kind kind)
    {
        Designs d;
        auto add = [&d] (Coefficients::Ptr c) { d.list.push_back (c); };

        switch (kind)
        {
            case Kind::toneStack:
                add (Coefficients::makeLowShelf (rate, 120.0f, 0.7f, 2.0f * tilt));
                add (Coefficients::makePeakFilter (rate, 700.0f, 0.9f, 0.5f / tilt));
                add (Coefficients::makeHighShelf (rate, 2800.0f, 0.7f, tilt));
                add (Coefficients::makePeakFilter (rate, 4500.0f, 0.7f, 1.5f));
                break;
            case Kind::firstOrderAndThree:
                add (Coefficients::makeFirstOrderHighPass (rate, 40.0f));
                add (Coefficients::makeLowShelf (rate, 120.0f, 0.7f, 2.0f * tilt));
                add (Coefficients::makePeakFilter (rate, 700.0f, 0.9f, 0.5f / tilt));
                add (Coefficients::makeHighShelf (rate, 2800.0f, 0.7f, tilt));
                break;
            case Kind::preFilters:
                add (Coefficients::makeHighPass (rate, 100.0f, 0.707f));
                add (Coefficients::makePeakFilter (rate, 900.0f, 0.8f, 1.4f * tilt));
                add (Coefficients::makeLowPass (rate, 6500.0f, 0.707f));
                break;
            case Kind::firstOrderAndTwo:
                add (Coefficients::makeFirstOrderHighPass (rate, 40.0f));
                add (Coefficients::makePeakFilter (rate, 700.0f, 0.9f, 0.5f / tilt));
                add (Coefficients::makeLowPass (rate, 6500.0f, 0.707f));
                break;
            case Kind::oneSection:
                // Here the tilt moves the cutoff instead, 70 Hz at tilt 1.
                add (Coefficients::makeHighPass (rate, 70.0f * tilt, 0.707f));
                break;
        }

        return d;
    }

    static const char* nameOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::toneStack:          return "four second-order sections";
            case Kind::firstOrderAndThree: return "a first-order section and three second-order ones";
            case Kind::preFilters:         return "three second-order sections";
            case Kind::firstOrderAndTwo:   return "a first-order section and two second-order ones";
            case Kind::oneSection:         return "one second-order section";
        }

        // No listed kind reaches this line; it only gives the function a return on every path.
        return "";
    }
};

// The cascade of the filters' sections, as many as there are.
void designCascade (BlockCascade& cascade, const std::vector<Biquad>& b, bool keepState = false)
{
    // design takes a braced list, so each count needs its own case. The kinds have 4, 4, 3, 3 and
    // 1 sections, so the default never fires for them.
    switch (b.size())
    {
        case 1:  cascade.design ({ &b[0] }, keepState); break;
        case 3:  cascade.design ({ &b[0], &b[1], &b[2] }, keepState); break;
        case 4:  cascade.design ({ &b[0], &b[1], &b[2], &b[3] }, keepState); break;
        default: FAIL() << b.size() << " sections";
    }
}

// A second-order section adds 2 and a first-order one adds 1, giving orders 8, 7, 6, 5 and 2 for
// the five kinds.
int orderOf (const Designs& d)
{
    int order = 0;

    for (const auto& c : d.list)
        order += c->getFilterOrder() >= 2 ? 2 : 1;

    return order;
}

// The AVX2 block form is tested only where fastestCodePath reports avx2.
bool haveAvx2()
{
    return OversampledAmplifier::fastestCodePath() == OversampledAmplifier::CodePath::avx2;
}

const char* nameOf (BlockCascade::Form form)
{
    switch (form)
    {
        case BlockCascade::Form::samples:   return "sample form";
        case BlockCascade::Form::blockSse2: return "SSE2 block form";
        case BlockCascade::Form::blockAvx2: return "AVX2 block form";
    }

    return "";
}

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

            // A second-order design's raw coefficients are b0 b1 b2 a1 a2, and a first-order
            // design's are b0 b1 a1. The state s1 is carried over, so a redesign keeps the state
            // as the framework filters do.
            if (d.list[i]->getFilterOrder() >= 2)
                s = { c[0], c[1], c[2], c[3], c[4], s[5], s[6] };
            else
                s = { c[0], c[1], 0.0, c[2], 0.0, s[5], 0.0 };
        }
    }

    // Transposed direct form II: y = b0 x + s1, then s1 = b1 x - a1 y + s2, then s2 = b2 x - a2 y.
    // Each section's output feeds the next.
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

// Sample by sample the cascade is the framework's float filters to the bit; in either block
// form it is the same filter within rounding. All forms share one state: they may follow each
// other at any sample, across blocks of any length, and a new design of the same sections (a
// knob turned) keeps the state as the framework's filters do.
TEST (BlockCascade, AllFormsRunTheSectionsFiltersOnOneState)
{
    using Form = BlockCascade::Form;
    using Kind = Designs::Kind;

    // The form of host block b is forms[b % 3].
    struct Forms { Form forms[3]; bool needsAvx2; };
    // Only the first mix stays in sample form throughout. The others switch between a block form
    // and sample form from block to block, so the state must carry between forms.
    const Forms mixes[] = {
        { { Form::samples, Form::samples, Form::samples }, false },
        { { Form::blockSse2, Form::samples, Form::blockSse2 }, false },
        { { Form::blockAvx2, Form::samples, Form::blockAvx2 }, true },
        { { Form::blockAvx2, Form::samples, Form::blockSse2 }, true },
    };

    for (const auto kind : { Kind::toneStack, Kind::firstOrderAndThree, Kind::preFilters, Kind::firstOrderAndTwo, Kind::oneSection })
    {
        SCOPED_TRACE (Designs::nameOf (kind));

        for (const auto& mix : mixes)
        {
            // Only the all-sample mix starts in sample form, so this flag selects it for the
            // bit-exact check.
            const auto sampleFormOnly = mix.forms[0] == Form::samples;
            const auto what = std::string (nameOf (mix.forms[0])) + ", " + nameOf (mix.forms[1]) + ", " + nameOf (mix.forms[2]);
            SCOPED_TRACE (what);

            if (mix.needsAvx2 && ! haveAvx2())
                continue;

            auto designs = Designs::make (1.0f, kind);
            std::vector<juce::dsp::IIR::Filter<float>> framework;
            std::vector<Biquad> biquads (designs.list.size());
            Reference reference;
            reference.design (designs);

            for (size_t i = 0; i < designs.list.size(); ++i)
            {
                framework.emplace_back (designs.list[i]);
                biquads[i].coefficients = designs.list[i];
            }

            // A new cascade for each kind and mix, so no state leaks between runs.
            BlockCascade cascade;
            designCascade (cascade, biquads);
            EXPECT_EQ (cascade.getOrder(), orderOf (designs));

            juce::Random random (41);
            std::vector<float> data (700);
            double worst = 0.0;
            int position = 0;

            // Eighty host blocks. After the first block of 3, sizes cycle through 22, 155, 386 and
            // 603, so none exceeds the 700 samples of data.
            for (int b = 0, size = 3; b < 80; ++b, size = size * 7 % 700 + 1)
            {
                // A knob turned now and then.
                if (b % 20 == 19)
                {
                    designs = Designs::make (1.0f + 0.1f * static_cast<float> (b / 20), kind);
                    reference.design (designs);

                    // The new values are written into the coefficient objects the filters already
                    // hold, so the framework filters keep their state across the change.
                    for (size_t i = 0; i < designs.list.size(); ++i)
                    {
                        *framework[i].coefficients = *designs.list[i];
                        *biquads[i].coefficients = *designs.list[i];
                    }

                    // keepState carries the cascade's state across the new design, matching the
                    // framework filters.
                    designCascade (cascade, biquads, true);
                }

                for (int i = 0; i < size; ++i)
                    data[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;

                std::vector<float> ours (data.begin(), data.begin() + size);
                cascade.process (ours.data(), size, mix.forms[b % 3]);

                for (int i = 0; i < size; ++i)
                {
                    auto expected = data[(size_t) i];

                    for (auto& f : framework)
                        expected = f.processSample (expected);

                    // The double reference runs on every sample of every mix, so its state keeps
                    // pace with the cascade.
                    const auto inDoubles = reference.run (data[(size_t) i]);

                    // Block forms may order the arithmetic differently, so only the sample form is
                    // held to bit equality.
                    if (sampleFormOnly)
                    {
                        ASSERT_EQ (ours[(size_t) i], expected) << "sample " << position + i;
                    }

                    worst = std::max (worst, std::abs (ours[(size_t) i] - inDoubles));
                }

                position += size;
            }

            // A shelf at 120 Hz in float is some 5e-5 from itself in doubles, either way.
            std::printf ("%s; %s: %.2e from the filters in doubles\n", Designs::nameOf (kind), what.c_str(), worst);
            // The float cascade may stray from the double one by at most 1.5e-4, which leaves room
            // for the shelf's roughly 5e-5.
            EXPECT_LE (worst, 1.5e-4);
        }
    }
}

// In either block form the blocks of eight are counted from the reset, and a block the host's
// block ends inside gives the very samples it gives whole: any chunking, the same samples.
TEST (BlockCascade, InBlockFormTheHostsBlocksChangeNoSample)
{
    const auto designs = Designs::make (1.3f, Designs::Kind::toneStack);
    std::vector<Biquad> biquads (designs.list.size());

    for (size_t i = 0; i < designs.list.size(); ++i)
        biquads[i].coefficients = designs.list[i];

    juce::Random random (5);
    std::vector<float> input (3000);

    for (auto& x : input)
        x = random.nextFloat() * 2.0f - 1.0f;

    for (const auto form : { BlockCascade::Form::blockSse2, BlockCascade::Form::blockAvx2 })
    {
        SCOPED_TRACE (nameOf (form));

        if (form == BlockCascade::Form::blockAvx2 && ! haveAvx2())
        {
            std::printf ("this processor lacks AVX2 and FMA: %s not tested\n", nameOf (form));
            continue;
        }

        // Each render builds a fresh cascade, so every chunking starts from the reset that the
        // blocks of eight are counted from.
        auto render = [&] (const std::function<int()>& nextBlock)
        {
            BlockCascade cascade;
            designCascade (cascade, biquads);
            auto data = input;

            for (int start = 0; start < (int) data.size();)
            {
                const auto size = std::min (nextBlock(), (int) data.size() - start);
                cascade.process (data.data() + start, size, form);
                start += size;
            }

            return data;
        };

        // 3000 is five blocks of 512 and then 440 samples, so the reference run itself ends on a
        // short block.
        const auto whole = render ([] { return 512; });
        // The third chunking advances this counter, which it captures by reference.
        int next = 0;

        // Blocks of 1, blocks of 7 that never line up with eight, and sizes from 1 to 300 given by
        // 1 + next * 37 % 300.
        for (const auto& blocks : std::vector<std::function<int()>> { [] { return 1; }, [] { return 7; },
                                                                      [&next] { return 1 + (next++ * 37) % 300; } })
            EXPECT_EQ (render (blocks), whole);
    }
}
