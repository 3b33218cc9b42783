#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include "processor/amp/OversampledAmplifier.h"
#include "processor/amp/PolyphaseOversampler.h"

#include <cstdio>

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

// The fused path rounds differently, so it is held to the framework's oversampler built in double
// precision (the same design, worked out and run in doubles) instead, up and down, across
// blocks of any size; the framework's float path is measured beside it for scale.
TEST (PolyphaseOversampler, FusedPathFollowsTheDesignInDoublePrecision)
{
    if (OversampledAmplifier::fastestCodePath() != OversampledAmplifier::CodePath::avx2)
        GTEST_SKIP() << "this processor lacks AVX2 and FMA";

    constexpr int maxBlock = 300;
    juce::dsp::Oversampling<double> reference (2, 3, juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (maxBlock);

    struct Case { bool fused; double limit; double worstUp = 0, worstDown = 0; };
    Case cases[] = { { false, 2.0e-6 }, { true, 2.0e-6 } };
    PolyphaseOversampler ours[2];

    for (int n = 0; n < 2; ++n)
    {
        ours[n].prepare (maxBlock);
        ours[n].setFusedPath (cases[n].fused);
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

        for (int n = 0; n < 2; ++n)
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

        for (int n = 0; n < 2; ++n)
        {
            ours[n].processSamplesDown (down.data(), size);
            auto& c = cases[n];

            for (int i = 0; i < size; ++i)
                c.worstDown = std::max (c.worstDown, std::abs (down[(size_t) i] - blockInDoubles.getSample (0, i)));
        }
    }

    for (const auto& c : cases)
    {
        std::printf ("%s path: %.2e up, %.2e down from the design in doubles\n", c.fused ? "fused" : "framework's", c.worstUp, c.worstDown);
        EXPECT_LE (c.worstUp, c.limit);
        EXPECT_LE (c.worstDown, c.limit);
    }

    // Silence stays silence after a reset.
    ours[1].reset();
    block.clear();
    ours[1].processSamplesUp (block.getReadPointer (0), block.getReadPointer (1), 64);
    ours[1].processSamplesDown (down.data(), 64);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (down[(size_t) i], 0.0f);
}
