#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include "processor/amp/OversampledAmplifier.h"
#include "processor/amp/PolyphaseOversampler.h"

#include <cstdio>
#include <vector>

// The amplifier's oversampler must give exactly the framework's samples for the same design,
// up and down, across blocks of any size.
TEST (PolyphaseOversampler, MatchesTheFrameworkOversamplerSampleForSample)
{
    constexpr int maxBlock = 300;
    juce::dsp::Oversampling<float> reference (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (maxBlock);
    PolyphaseOversampler ours;
    ours.prepare (maxBlock);

    EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());
    EXPECT_EQ (ours.getOversamplingFactor(), 8);

    juce::Random random (13);
    juce::AudioBuffer<float> block (2, maxBlock);
    std::vector<float> down (maxBlock);

    for (int b = 0, size = 1; b < 60; ++b, size = size * 7 % maxBlock + 1)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
                block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        auto input = juce::dsp::AudioBlock<float> (block).getSubBlock (0, (size_t) size);
        auto up = reference.processSamplesUp (input);
        ours.processSamplesUp (block.getReadPointer (0), block.getReadPointer (1), size);
        ASSERT_EQ ((int) up.getNumSamples(), 8 * size);

        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 8 * size; ++k)
                ASSERT_EQ (ours.getUpsampled (ch)[k], up.getSample (ch, k)) << "block " << b << ", channel " << ch << ", sample " << k;

        // Shape the oversampled signal as the amplifier would, then bring channel 0 down.
        for (int k = 0; k < 8 * size; ++k)
        {
            const auto shaped = std::tanh (4.0f * up.getSample (0, k));
            up.setSample (0, k, shaped);
            ours.getUpsampled (0)[k] = shaped;
        }

        reference.processSamplesDown (input);
        ours.processSamplesDown (down.data(), size);

        for (int i = 0; i < size; ++i)
            ASSERT_EQ (down[(size_t) i], block.getSample (0, i)) << "block " << b << ", sample " << i;
    }

    // A reset starts from silence again, like the framework's.
    ours.reset();
    reference.reset();
    block.clear();
    block.setSample (0, 0, 1.0f);
    auto input = juce::dsp::AudioBlock<float> (block).getSubBlock (0, 16);
    auto up = reference.processSamplesUp (input);
    ours.processSamplesUp (block.getReadPointer (0), block.getReadPointer (1), 16);

    for (int k = 0; k < 128; ++k)
        ASSERT_EQ (ours.getUpsampled (0)[k], up.getSample (0, k)) << "sample " << k;
}

// The fused and the baseline paths round differently, so they are held to the framework's
// oversampler built in double precision (the same design, worked out and run in doubles)
// instead, up and down, across blocks of any size; the framework's float path is measured
// beside them for scale.
TEST (PolyphaseOversampler, FusedAndBaselinePathsFollowTheDesignInDoublePrecision)
{
    using Path = PolyphaseOversampler::Path;
    const auto haveFused = OversampledAmplifier::fastestCodePath() == OversampledAmplifier::CodePath::avx2;

    if (! haveFused)
        std::printf ("this processor lacks AVX2 and FMA: fused path not tested\n");

    constexpr int maxBlock = 300;
    juce::dsp::Oversampling<double> reference (2, 3, juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (maxBlock);

    struct Case { Path path; const char* name; double limit; double worstUp = 0, worstDown = 0; };
    std::vector<Case> cases { { Path::framework, "framework's", 2.0e-6 }, { Path::baseline, "baseline", 2.0e-6 } };

    if (haveFused)
        cases.push_back ({ Path::fused, "fused", 2.0e-6 });

    std::vector<PolyphaseOversampler> ours (cases.size());

    for (size_t n = 0; n < cases.size(); ++n)
    {
        ours[n].prepare (maxBlock);
        ours[n].setPath (cases[n].path);
        ASSERT_EQ (ours[n].getPath(), cases[n].path);
    }

    juce::Random random (29);
    juce::AudioBuffer<float> block (2, maxBlock);
    juce::AudioBuffer<double> blockInDoubles (2, maxBlock);
    std::vector<float> down (maxBlock);

    for (int b = 0, size = 1; b < 60; ++b, size = size * 7 % maxBlock + 1)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < size; ++i)
            {
                block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                blockInDoubles.setSample (ch, i, block.getSample (ch, i));
            }

        auto input = juce::dsp::AudioBlock<double> (blockInDoubles).getSubBlock (0, (size_t) size);
        auto up = reference.processSamplesUp (input);

        for (size_t n = 0; n < cases.size(); ++n)
        {
            auto& o = ours[n];
            auto& c = cases[n];
            o.processSamplesUp (block.getReadPointer (0), block.getReadPointer (1), size);

            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 8 * size; ++k)
                    c.worstUp = std::max (c.worstUp, std::abs (o.getUpsampled (ch)[k] - up.getSample (ch, k)));
        }

        // Shape channel 0, and give each of ours the reference's shaped samples, so that
        // only the way down is compared below.
        for (int k = 0; k < 8 * size; ++k)
        {
            up.setSample (0, k, std::tanh (4.0 * up.getSample (0, k)));

            for (auto& o : ours)
                o.getUpsampled (0)[k] = static_cast<float> (up.getSample (0, k));
        }

        reference.processSamplesDown (input);

        for (size_t n = 0; n < cases.size(); ++n)
        {
            ours[n].processSamplesDown (down.data(), size);
            auto& c = cases[n];

            for (int i = 0; i < size; ++i)
                c.worstDown = std::max (c.worstDown, std::abs (down[(size_t) i] - blockInDoubles.getSample (0, i)));
        }
    }

    for (const auto& c : cases)
    {
        std::printf ("%s path: %.2e up, %.2e down from the design in doubles\n", c.name, c.worstUp, c.worstDown);
        EXPECT_LE (c.worstUp, c.limit);
        EXPECT_LE (c.worstDown, c.limit);
    }

    // Silence stays silence after a reset.
    block.clear();

    for (auto& o : ours)
    {
        o.reset();
        o.processSamplesUp (block.getReadPointer (0), block.getReadPointer (1), 64);
        o.processSamplesDown (down.data(), 64);

        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (down[(size_t) i], 0.0f);
    }
}
