#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include "processor/PolyphaseOversampler.h"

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
