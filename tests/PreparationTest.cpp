/*
 * Checks that the processor reports an oversampler latency of 5 samples from construction through
 * any preparation, notifies listeners only when that value really changes, and treats a requested
 * block size below one as one-sample blocks.
 */
#include <gtest/gtest.h>

#include "tests/AmpTestSupport.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

using namespace amptest;

namespace
{
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    // Only latency changes are counted; every other change notification passes without a count.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++notifications;
    }

    int notifications = 0;
};
} // namespace

TEST (Preparation, ReportsTheOversamplerLatencyAtEveryRateAndBlockSizeAndTellsTheHostOnlyOnChange)
{
    VarnokAudioProcessor p;
    LatencyListener listener;
    p.addListener (&listener);

    // Known from construction, so a host sees it before activating the plug-in.
    EXPECT_EQ (p.getLatencySamples(), 5);

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto block : { 1, 64, 2048 })
        {
            prepare (p, rate, block);
            EXPECT_EQ (p.getLatencySamples(), 5) << rate << " Hz, blocks of " << block;
        }

    EXPECT_EQ (listener.notifications, 0);

    // When the reported value differs, preparation corrects it once.
    p.setLatencySamples (0);
    prepare (p, 48000.0, 512);
    prepare (p, 96000.0, 64);
    EXPECT_EQ (p.getLatencySamples(), 5);
    // Two notifications: one when setLatencySamples moves 5 to 0, one when the first preparation
    // restores 5; the second preparation finds 5 already in place and adds none.
    EXPECT_EQ (listener.notifications, 2);

    p.removeListener (&listener);
}

TEST (Preparation, ABlockSizeBelowOneProcessesSampleBySample)
{
    for (const auto block : { 0, -5 })
    {
        VarnokAudioProcessor p;
        prepare (p, 48000.0, block);
        // Both 0 and -5 are raised to a largest block of one sample.
        EXPECT_EQ (VarnokAudioProcessorTestAccess::maxBlock (p), 1);

        const auto out = run (p, sine (48000.0, 300, 220.0, 0.3f), 100);
        EXPECT_TRUE (allFinite (out));
        EXPECT_GT (peakOf (out), 0.0f);
    }
}
