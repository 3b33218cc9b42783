/*
 * Drives the processor's noise gate with 1 kHz sine bursts at chosen levels and checks the gate's
 * state, read through the test access, after every sample. makeSegments builds the stereo input
 * from level and duration pairs. traceGate runs that input one sample per block, so the trace
 * holds the open flag, gain, envelope and hold counter at each sample. Every test sets the gate to
 * -50 dB before preparing, and the thresholds and timings checked follow from that setting and the
 * 48 kHz rate.
 */
#include <gtest/gtest.h>

#include "tests/AmpTestSupport.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

using namespace amptest;
using Access = VarnokAudioProcessorTestAccess;

namespace
{
// All sample counts follow from this rate: 1 ms is 48 samples, and the 40 ms hold is 1920.
constexpr double rate = 48000.0;

// A level in dBFS for a 1 kHz sine, or silence.
struct Segment
{
    // Any value under -200, such as the -300 the tests use, gives zero amplitude rather than a
    // tiny gain.
    float levelDb;   // below -200: silence
    double ms;
};

juce::AudioBuffer<float> makeSegments (std::initializer_list<Segment> segments)
{
    int total = 0;

    // Sums the lengths with the same truncating conversion used per segment below, so the buffer
    // exactly fits the segments.
    for (const auto& s : segments)
        total += static_cast<int> (s.ms * rate / 1000.0);

    juce::AudioBuffer<float> buffer (2, total);
    int start = 0;

    for (const auto& s : segments)
    {
        const auto n = static_cast<int> (s.ms * rate / 1000.0);
        const auto amplitude = s.levelDb < -200.0f ? 0.0f : juce::Decibels::decibelsToGain (s.levelDb);

        // The sine's phase uses the absolute sample index, so it runs on unbroken across segment
        // boundaries; both channels get the same samples.
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, start + i, amplitude * static_cast<float> (std::sin (twoPi * 1000.0 * (start + i) / rate)));

        start += n;
    }

    return buffer;
}

// The gate's state after every sample, processing one sample per block.
std::vector<NoiseGate> traceGate (VarnokAudioProcessor& processor, const juce::AudioBuffer<float>& input)
{
    std::vector<NoiseGate> trace;
    // With one-sample blocks the lambda runs after each sample, so the trace holds one copy of the
    // gate's state per input sample.
    runSampleBySample (processor, input, [&] (int, const juce::AudioBuffer<float>&)
                       { trace.push_back (Access::noiseGate (processor)); });
    return trace;
}

// Truncates like makeSegments: samples (50) is 2400, and samples (700) is 33600, where the timing
// test's final silence begins.
int samples (double ms) { return static_cast<int> (ms * rate / 1000.0); }

class NoiseGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set (processor, "gate", -50.0f);   // opens above -50 dB, closes below -56 dB
        prepare (processor, rate, 64);
    }

    VarnokAudioProcessor processor;
};
} // namespace

TEST_F (NoiseGateTest, HysteresisKeepsTheStateBetweenTheThresholds)
{
    constexpr float silence = -300.0f;

    struct Case
    {
        const char* what;
        std::vector<Segment> segments;
        std::vector<bool> openAtEnd;   // after each segment
    };

    const Case cases[] = {
        { "closes on silence, stays closed between the thresholds, opens above",
          { { silence, 300 }, { -53.0f, 500 }, { -47.0f, 50 } }, { false, false, true } },
        { "open stays open between the thresholds however long",
          { { -40.0f, 100 }, { -53.0f, 600 }, { silence, 300 } }, { true, true, false } },
        { "just below the open threshold does not open",
          { { silence, 300 }, { -50.5f, 300 } }, { false, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fresh processor, which persists across that case's segments. Each
        // segment starts from the gate state the previous one left, but makeSegments restarts the
        // sine at phase zero.
        VarnokAudioProcessor p;
        set (p, "gate", -50.0f);
        prepare (p, rate, 64);

        for (size_t s = 0; s < c.segments.size(); ++s)
        {
            const auto input = makeSegments ({ c.segments[s] });
            const auto trace = traceGate (p, input);
            EXPECT_EQ (trace.back().open, c.openAtEnd[s]) << "segment " << s;

            // While the input sits between the thresholds the gain does not move towards closing.
            if (c.segments[s].levelDb == -53.0f && c.openAtEnd[s])
            {
                // From 50 ms on, the gain must stay above 0.999 while the -53 dB input sits
                // between the -56 dB close and -50 dB open thresholds. Only the second case, where
                // the gate stays open, reaches this check.
                for (size_t i = static_cast<size_t> (samples (50)); i < trace.size(); ++i)
                    ASSERT_GT (trace[i].gain, 0.999f) << "sample " << i;
            }
        }
    }
}

TEST_F (NoiseGateTest, OpensInAMillisecondHoldsFortyBelowTheCloseThresholdThenFallsOverEighty)
{
    const auto input = makeSegments ({ { -300.0f, 300 }, { -40.0f, 200 }, { -53.0f, 200 }, { -300.0f, 400 } });
    const auto trace = traceGate (processor, input);
    const auto& gate = trace.front();
    ASSERT_EQ (gate.holdSamples, 1920);
    EXPECT_FLOAT_EQ (gate.openThreshold, juce::Decibels::decibelsToGain (-50.0f));
    EXPECT_FLOAT_EQ (gate.closeThreshold, juce::Decibels::decibelsToGain (-56.0f));

    // Closed after the first silence.
    const auto burst = samples (300);
    ASSERT_FALSE (trace[(size_t) burst - 1].open);
    const auto closedGain = trace[(size_t) burst - 1].gain;
    EXPECT_LT (closedGain, 0.05f);

    // Opening: 1 ms time constant from where the gain was.
    auto opened = (size_t) burst;

    while (! trace[opened].open)
        ++opened;

    EXPECT_LT (opened - (size_t) burst, (size_t) samples (1));
    // One time constant after opening, the gain should have covered 1 - e^-1 of its distance to 1.
    // For example, starting from 0.02 that gives 1 - 0.98 * 0.368, about 0.64.
    const auto expectedAfter1ms = 1.0f - (1.0f - trace[opened - 1].gain) * std::exp (-1.0f);
    EXPECT_NEAR (trace[opened - 1 + (size_t) samples (1)].gain, expectedAfter1ms, 0.01f);
    EXPECT_GT (trace[opened + (size_t) samples (6)].gain, 0.99f);

    // The hold runs only once the envelope is below the close threshold (the -53 dB part
    // does not count), for exactly 40 ms of samples.
    auto below = (size_t) samples (700);

    // Scans from 700 ms, where the final silence begins, to the first sample whose envelope is
    // below the close threshold; the -53 dB part keeps it above.
    while (trace[below].envelope >= gate.closeThreshold)
        ++below;

    const auto closeAt = below + 1920;
    EXPECT_TRUE (trace[closeAt - 1].open);
    EXPECT_FALSE (trace[closeAt].open);
    // The gain has held at unity through the hold, so the 80 ms fall starts from 1 and one time
    // constant later should be e^-1, about 0.37.
    EXPECT_GT (trace[closeAt - 1].gain, 0.999f);

    // Closing: 80 ms time constant.
    EXPECT_NEAR (trace[closeAt - 1 + (size_t) samples (80)].gain, std::exp (-1.0f), 0.01f);
}

TEST_F (NoiseGateTest, SwitchedOffAtTheBottomOfItsRangeWithItsStateFrozen)
{
    struct Case { float gateDb; bool enabled; };
    const Case cases[] = { { -90.0f, false }, { -89.5f, false }, { -89.4f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gateDb);
        VarnokAudioProcessor p;
        set (p, "gate", -50.0f);
        prepare (p, rate, 256);

        // Leave the gate half closed, its envelope and gain somewhere in between.
        run (p, makeSegments ({ { -40.0f, 100 }, { -300.0f, 100 } }), 256);
        const auto before = Access::noiseGate (p);
        ASSERT_FALSE (before.open);
        ASSERT_GT (before.gain, 0.1f);

        set (p, "gate", c.gateDb);
        const auto input = makeSegments ({ { -30.0f, 50 } });
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        bool allUnity = true;

        // Only whole 256-sample blocks are run: 2400 samples give nine blocks, and the last 96 are
        // dropped.
        for (int start = 0; start + 256 <= input.getNumSamples(); start += 256)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, 256);

            p.processBlock (block, midi);

            for (int i = 0; i < 256; ++i)
                allUnity = allUnity && Access::gateGain (p, i) == 1.0f;
        }

        const auto after = Access::noiseGate (p);
        EXPECT_EQ (after.enabled, c.enabled);

        if (c.enabled)
        {
            EXPECT_FLOAT_EQ (after.openThreshold, std::pow (10.0f, -89.4f / 20.0f));
            EXPECT_TRUE (after.open);
            EXPECT_FALSE (allUnity);
        }
        else
        {
            // When disabled, the gate passes every sample at exactly unity and leaves its
            // envelope, gain, open flag and hold counter as they were.
            EXPECT_TRUE (allUnity);
            EXPECT_EQ (after.envelope, before.envelope);
            EXPECT_EQ (after.gain, before.gain);
            EXPECT_EQ (after.open, before.open);
            EXPECT_EQ (after.holdCounter, before.holdCounter);
        }
    }
}
