/*
 * Tests that the processor feeds its tuner ring with the chosen input channel, filtered by two
 * chained 5 kHz low-passes and then decimated by two, even when blocks have irregular lengths. The
 * feed must stop once tunerActive is false. A second test checks that getTunerSamples copies at
 * most 8192 samples and writes nothing for a zero or negative count.
 */
#include <gtest/gtest.h>

#include "tests/AmpTestSupport.h"
#include "tests/GuitarSignal.h"

using namespace amptest;

namespace
{
// What the ring must hold: the chosen channel through the two 5 kHz low-passes, every
// second sample.
std::vector<float> offlineTunerFeed (const float* input, int numSamples, double rate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // The Q values 0.54 and 1.31 must match the processor's filters exactly, because the ring is
    // compared with ASSERT_EQ rather than a tolerance.
    juce::dsp::IIR::Filter<float> first (Coefficients::makeLowPass (rate, 5000.0f, 0.54f));
    juce::dsp::IIR::Filter<float> second (Coefficients::makeLowPass (rate, 5000.0f, 1.31f));
    std::vector<float> out;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both filters run on every input sample, and only the output is thinned, so filtering
        // happens before decimation.
        const auto y = second.processSample (first.processSample (input[i]));

        // Keeps indices 1, 3, 5 and so on. If the processor kept even indices instead, the test
        // would fail.
        if (i % 2 == 1)
            out.push_back (y);
    }

    return out;
}
} // namespace

TEST (TunerFeed, RingHoldsTheLowPassedInputAtHalfTheRateAcrossOddBlocks)
{
    struct Case { int numInputs; int choice; int expectedChannel; };
    // With one input, choosing Input 2 (choice 1) still expects channel 0.
    const Case cases[] = { { 2, 0, 0 }, { 2, 1, 1 }, { 1, 1, 0 } };
    constexpr double rate = 44100.0;

    auto input = makeGuitarSignal (rate, 0.5);
    // Channel 1 becomes -0.5 times channel 0, so reading the wrong channel changes every sample.
    input.applyGain (1, 0, input.getNumSamples(), -0.5f);   // tell the channels apart

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.numInputs << " inputs, Input " << c.choice + 1);
        VarnokAudioProcessor p;
        set (p, "input", static_cast<float> (c.choice));
        prepare (p, rate, 256, c.numInputs, 2);
        p.tunerActive = true;

        // Seed 11 makes the random block lengths (1 to 700) the same on every run. Odd lengths
        // move the every-second-sample boundary, so the processor must carry that phase across
        // blocks.
        juce::Random random (11);
        run (p, input, [&random] { return 1 + random.nextInt (700); });

        const auto expected = offlineTunerFeed (input.getReadPointer (c.expectedChannel), input.getNumSamples(), rate);
        std::vector<float> ring (4096);
        p.getTunerSamples (ring.data(), 4096);

        // The ring's 4096 newest samples must equal the last 4096 of the offline feed, oldest
        // first.
        for (size_t i = 0; i < ring.size(); ++i)
            ASSERT_EQ (ring[i], expected[expected.size() - ring.size() + i]) << "sample " << i;

        // Closed, the tuner is not fed.
        p.tunerActive = false;
        run (p, input, 512);
        std::vector<float> after (4096);
        p.getTunerSamples (after.data(), 4096);
        // After 512 more samples with the tuner closed, the ring must not have changed.
        EXPECT_EQ (after, ring);
    }
}

TEST (TunerFeed, CopiesAtMostTheWholeRing)
{
    VarnokAudioProcessor p;
    prepare (p, 48000.0, 512);
    p.tunerActive = true;
    run (p, makeGuitarSignal (48000.0, 0.5), 512);

    std::vector<float> all (10000, -7.0f);
    p.getTunerSamples (all.data(), 10000);
    // Index 8192 must keep its -7 fill, so asking for 10000 samples copies only 8192.
    EXPECT_EQ (all[8191 + 1], -7.0f);
    EXPECT_NE (all[8191], -7.0f);

    std::vector<float> none (4, -7.0f);
    p.getTunerSamples (none.data(), 0);
    // A negative count must behave like zero and leave the buffer untouched.
    p.getTunerSamples (none.data(), -3);
    EXPECT_EQ (none, std::vector<float> (4, -7.0f));
}
