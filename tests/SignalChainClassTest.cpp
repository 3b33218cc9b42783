#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "processor/chain/SignalChain.h"
#include "tests/AmpTestSupport.h"
#include "tests/GuitarSignal.h"
#include "tests/SignalChainTestAccess.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

// The signal chain on its own, without a processor around it: its parameter values held here,
// its cabinet fed by a loader of its own.
using namespace amptest;

namespace
{
struct LoneChain
{
    std::map<juce::String, std::atomic<float>> values;
    SignalChain chain { SignalChain::Parameters::fromIds ([this] (const char* id) { return &values[id]; }) };
    CabinetLoader loader { chain.getConvolution() };
    SignalChain::Meters meters;

    // The processor's settings, as they are now.
    void copySettings (VarnokAudioProcessor& p)
    {
        for (auto& [id, value] : values)
            value.store (get (p, id.toRawUTF8()));
    }

    // As a host brings up the processor: prepared, then the first timer tick hands over the
    // response, whose engine is awaited.
    void start (VarnokAudioProcessor& p, double rate, int block)
    {
        copySettings (p);
        loader.preload (p.getActiveCabIndex());
        chain.prepare (rate, block);
        loader.update (p.getActiveCabIndex());
        awaitEngine (chain.getConvolution(), chain.getMaxBlock());
    }

    // In chunks of the prepared size, the meters gathered as the processor publishes them.
    void process (juce::AudioBuffer<float>& buffer, int numInputs, int numOutputs)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += chain.getMaxBlock())
        {
            const auto n = juce::jmin (chain.getMaxBlock(), buffer.getNumSamples() - start);
            const auto m = chain.processChunk (buffer, start, n, numInputs, numOutputs, loader.isReady());
            meters.inputPeak = juce::jmax (meters.inputPeak, m.inputPeak);
            meters.outputPeak = juce::jmax (meters.outputPeak, m.outputPeak);
            meters.limiterMinGain = juce::jmin (meters.limiterMinGain, m.limiterMinGain);
        }
    }
};

// Channels of what came out of the processor's output bus: the same layout for the chain.
juce::AudioBuffer<float> hostBuffer (const juce::AudioBuffer<float>& input, int numInputs, int numOutputs)
{
    juce::AudioBuffer<float> buffer (juce::jmax (numInputs, numOutputs), input.getNumSamples());
    buffer.clear();

    for (int ch = 0; ch < numInputs; ++ch)
        buffer.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), 0, input.getNumSamples());

    return buffer;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numChannels)
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace

//==============================================================================
TEST (SignalChainAlone, SoundsAndMetersAsTheProcessorBitForBit)
{
    // Each case runs a second of guitar, its settings changed halfway as a player would.
    struct Case
    {
        const char* name;
        double rate;
        int block, numInputs, numOutputs;
        std::vector<std::pair<const char*, float>> settings, halfway;
        bool hostile = false;   // non-finite and huge samples in the input
    };

    const Case cases[] = {
        { "defaults, knobs turned halfway", 48000.0, 128, 2, 2, {}, { { "bass", 8.0f }, { "gain", 9.0f }, { "volume", 6.0f } } },
        { "every stage on, then bypassed", 44100.0, 333, 2, 2,
          { { "compOn", 1.0f }, { "cleanOn", 1.0f }, { "doublerOn", 1.0f }, { "chorusOn", 1.0f }, { "delayOn", 1.0f },
            { "reverbOn", 1.0f }, { "gate", -50.0f } },
          { { "bypass", 1.0f }, { "delayTime", 90.0f } } },
        { "mono, second input, cabinet switched off", 96000.0, 32, 2, 1, { { "input", 1.0f }, { "volume", 18.0f } },
          { { "cab", 0.0f }, { "compOn", 1.0f } } },
        { "hostile input, one input", 48000.0, 1, 1, 2, { { "gain", 10.0f } }, { { "cleanOn", 1.0f } }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto seconds = c.block == 1 ? 0.2 : 1.0;
        auto input = makeGuitarSignal (c.rate, seconds);

        if (c.hostile)
            for (int i = 0; i < input.getNumSamples(); i += 97)
                input.setSample (0, i, std::array<float, 4> { std::numeric_limits<float>::quiet_NaN(),
                                                              std::numeric_limits<float>::infinity(), -1.0e30f, 3.0e4f }[(size_t) (i / 97) % 4]);

        VarnokAudioProcessor p;

        for (const auto& [id, value] : c.settings)
            set (p, id, value);

        prepare (p, c.rate, c.block, c.numInputs, c.numOutputs);
        p.timerCallback();
        VarnokAudioProcessorTestAccess::awaitCabinet (p);

        LoneChain lone;
        lone.start (p, c.rate, c.block);
        EXPECT_EQ (lone.chain.getLatencySamples(), p.getLatencySamples());

        const auto half = input.getNumSamples() / 2 / c.block * c.block;
        const auto fromProcessor = run (p, input, [&, done = 0] () mutable
        {
            // The halfway settings take effect at the first block from half on.
            if (done == half)
                for (const auto& [id, value] : c.halfway)
                    set (p, id, value);

            done += c.block;
            return c.block;
        });

        auto fromChain = hostBuffer (input, c.numInputs, c.numOutputs);
        juce::AudioBuffer<float> firstHalf (fromChain.getArrayOfWritePointers(), fromChain.getNumChannels(), 0, half);
        juce::AudioBuffer<float> secondHalf (fromChain.getArrayOfWritePointers(), fromChain.getNumChannels(), half,
                                             fromChain.getNumSamples() - half);
        lone.process (firstHalf, c.numInputs, c.numOutputs);
        lone.copySettings (p);
        lone.process (secondHalf, c.numInputs, c.numOutputs);

        EXPECT_TRUE (sameBits (fromChain, fromProcessor, c.numOutputs));

        const juce::AudioBuffer<float> output (fromChain.getArrayOfWritePointers(), c.numOutputs, fromChain.getNumSamples());
        EXPECT_TRUE (allFinite (output));
        EXPECT_LE (peakOf (output), 1.0f);
        EXPECT_GT (peakOf (output, half), 0.01f);

        EXPECT_EQ (lone.meters.inputPeak, p.inputPeak.load());
        EXPECT_EQ (lone.meters.outputPeak, p.outputPeak.load());
        EXPECT_EQ (lone.meters.limiterMinGain, p.limiterMinGain.load());
    }
}

TEST (SignalChainAlone, TheDrySideIsHeldBackByTheReportedLatency)
{
    // Bypassed from the start, the chain plays its input held back by its latency, which is
    // known before any preparation; the bypassed host path relies on the same figure.
    VarnokAudioProcessor reference;
    set (reference, "bypass", 1.0f);

    for (const auto rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        LoneChain lone;
        const auto latency = lone.chain.getLatencySamples();
        EXPECT_EQ (latency, reference.getLatencySamples());

        lone.start (reference, rate, 64);
        EXPECT_EQ (lone.chain.getLatencySamples(), latency);

        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        lone.process (buffer, 2, 2);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                EXPECT_EQ (buffer.getSample (ch, i), i == latency ? 0.5f : 0.0f) << "channel " << ch << ", sample " << i;
    }
}

TEST (SignalChainAlone, BypassSwitchedOnMidPlayContinuesTheHeldBackInput)
{
    // Unheard, the dry side keeps only its history; switched on, it must carry on from it. The
    // crossfade mixes it with what a chain not switched plays, by the ramp's own steps; the limiter
    // stays at rest at this level.
    for (const auto block : { 64, 3 })
    {
        SCOPED_TRACE (block);
        VarnokAudioProcessor reference;
        set (reference, "volume", -40.0f);
        LoneChain switched, unswitched;
        switched.start (reference, 48000.0, block);
        unswitched.start (reference, 48000.0, block);
        const auto latency = switched.chain.getLatencySamples();

        auto input = makeGuitarSignal (48000.0, 0.1);
        input.applyGain (0.5f / input.getMagnitude (0, 0, input.getNumSamples()));
        const auto numSamples = input.getNumSamples();
        const auto switchAt = 2400 / block * block;

        auto wet = input;
        unswitched.process (wet, 2, 2);

        auto buffer = input;
        juce::AudioBuffer<float> before (buffer.getArrayOfWritePointers(), 2, 0, switchAt);
        juce::AudioBuffer<float> after (buffer.getArrayOfWritePointers(), 2, switchAt, numSamples - switchAt);
        switched.process (before, 2, 2);
        switched.values["bypass"] = 1.0f;
        switched.process (after, 2, 2);

        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp;
        ramp.reset (48000.0, 0.02);
        ramp.setCurrentAndTargetValue (1.0f);
        ramp.setTargetValue (0.0f);

        for (int start = switchAt; start < numSamples; start += block)
        {
            const auto fading = ramp.isSmoothing();

            for (int i = start; i < juce::jmin (start + block, numSamples); ++i)
            {
                const auto dry = i >= latency ? input.getSample (0, i - latency) : 0.0f;
                const auto w = fading ? ramp.getNextValue() : 0.0f;

                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto expected = fading ? w * wet.getSample (ch, i) + (1.0f - w) * dry : dry;
                    ASSERT_EQ (buffer.getSample (ch, i), expected) << "channel " << ch << ", sample " << i;
                }
            }
        }

        EXPECT_FALSE (ramp.isSmoothing());
    }
}

namespace
{
// The limiter as plainly written: per sample, the gain glides towards threshold / peak (attack
// when falling, release when rising), then the soft clip bends what lies beyond 0.9.
struct PlainLimiter
{
    float attack, release, gain = 1.0f, lowest = 1.0f, peak = 0.0f;

    explicit PlainLimiter (double rate)
        : attack (static_cast<float> (std::exp (-1.0 / (0.0003 * rate)))),
          release (static_cast<float> (std::exp (-1.0 / (0.12 * rate))))
    {
    }

    static float clip (float y)
    {
        if (std::abs (y) <= 0.9f)
            return y;

        const auto clipped = 0.9f + 0.1f * std::tanh ((std::abs (y) - 0.9f) / 0.1f);
        return y < 0.0f ? -clipped : clipped;
    }

    void process (float* left, float* right, int numSamples)
    {
        lowest = 1.0f;
        peak = 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto target = 0.891f / std::max ({ std::abs (left[i]), std::abs (right[i]), 0.891f });
            const auto coef = gain > target ? attack : release;
            gain = coef * gain + (1.0f - coef) * target;
            lowest = std::min (lowest, gain);
            left[i] = clip (gain * left[i]);
            right[i] = clip (gain * right[i]);
            peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
        }
    }
};
} // namespace

TEST (SignalChainAlone, LimiterAndSoftClipAsPlainlyWrittenBitForBit)
{
    // Stereo chunks whose peaks sit below, at and above the threshold and the clip point, lone
    // spikes at every position of a group of samples, and a burst whose release follows, until
    // the gain settles where rounding stops it, just below 1.
    struct Case
    {
        const char* name;
        float level;            // of a 220 Hz sine on the left; the right at rightScale of it
        float rightScale;
        float spike;            // lone samples of this size here and there, 0 for none
        int quietFrom;          // silence from this sample on
        double seconds = 0.19;
    };

    const Case cases[] = {
        { "quiet", 0.5f, 1.0f, 0.0f, 1 << 30 },
        { "spikes right at the threshold", 0.5f, 1.0f, 0.891f, 1 << 30 },
        { "just above the threshold", 0.895f, -0.5f, 0.0f, 1 << 30 },
        { "far beyond the clip point", 3.0f, 1.0f, 8.0f, 1 << 30 },
        { "loud on the right only", 0.3f, 6.0f, 0.0f, 1 << 30 },
        { "quiet with lone spikes", 0.2f, -1.0f, 4.0f, 1 << 30 },
        { "a burst, then the release", 2.0f, 1.0f, 0.0f, 3000 },
        { "a burst, then the release settled", 2.0f, 1.0f, 0.0f, 3000, 1.5 },
    };

    for (const auto rate : { 44100.0, 48000.0, 8000.0, 192000.0 })
    {
        for (const auto block : { 128, 100, 37 })
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (testing::Message() << c.name << ", rate " << rate << ", block " << block);
                LoneChain lone;
                lone.chain.prepare (rate, block);
                PlainLimiter plain (rate);
                std::minstd_rand random (7);
                const auto numSamples = static_cast<int> (c.seconds * rate);

                for (int start = 0; start < numSamples; start += block)
                {
                    const auto n = juce::jmin (block, numSamples - start);
                    std::vector<float> left ((size_t) n), right ((size_t) n);

                    for (int i = 0; i < n; ++i)
                    {
                        const auto t = start + i;
                        const auto level = t < c.quietFrom ? c.level : 0.0f;
                        left[(size_t) i] = level * std::sin (2.0f * 3.14159265f * 220.0f * (float) t / (float) rate);
                        right[(size_t) i] = c.rightScale * left[(size_t) i];

                        if (c.spike > 0.0f && random() % 23 == 0)
                            (random() % 2 == 0 ? left : right)[(size_t) i] = (random() % 2 == 0 ? c.spike : -c.spike);
                    }

                    auto expectedLeft = left, expectedRight = right;
                    plain.process (expectedLeft.data(), expectedRight.data(), n);
                    const auto meters = SignalChainTestAccess::limit (lone.chain, left.data(), right.data(), n);

                    const auto bytes = sizeof (float) * (size_t) n;
                    ASSERT_EQ (std::memcmp (left.data(), expectedLeft.data(), bytes), 0) << "chunk at " << start;
                    ASSERT_EQ (std::memcmp (right.data(), expectedRight.data(), bytes), 0) << "chunk at " << start;
                    ASSERT_EQ (meters.limiterMinGain, plain.lowest) << "chunk at " << start;
                    ASSERT_EQ (meters.outputPeak, plain.peak) << "chunk at " << start;
                    ASSERT_EQ (SignalChainTestAccess::limiterGain (lone.chain), plain.gain) << "chunk at " << start;
                }

                if (c.seconds > 1.0)
                {
                    EXPECT_TRUE (plain.gain < 1.0f && plain.gain > 0.999f) << plain.gain;
                }
            }
        }
    }
}

namespace
{
// The noise gate as plainly written, per sample: an envelope with attack and release, open
// above one threshold, closed below the other after the hold, a gain gliding to open or shut.
struct PlainGate
{
    float attack, release, opening, closing, openAt, closeAt;
    int hold;
    float envelope = 0.0f, gain = 1.0f;
    int holdCounter = 0;
    bool open = true;

    PlainGate (double rate, float thresholdDb)
        : attack (coefficient (0.0005, rate)), release (coefficient (0.03, rate)),
          opening (coefficient (0.001, rate)), closing (coefficient (0.08, rate)),
          openAt (juce::Decibels::decibelsToGain (thresholdDb)), closeAt (juce::Decibels::decibelsToGain (thresholdDb - 6.0f)),
          hold (static_cast<int> (0.04 * rate))
    {
    }

    static float coefficient (double seconds, double rate) { return static_cast<float> (std::exp (-1.0 / (seconds * rate))); }

    float next (float input)
    {
        const auto x = std::abs (input);
        const auto e = x > envelope ? attack : release;
        envelope = e * envelope + (1.0f - e) * x;

        if (envelope > openAt)
        {
            open = true;
            holdCounter = hold;
        }
        else if (envelope < closeAt)
        {
            if (holdCounter > 0)
                --holdCounter;
            else
                open = false;
        }

        const auto target = open ? 1.0f : 0.0f;
        const auto g = target > gain ? opening : closing;
        gain = g * gain + (1.0f - g) * target;
        return gain;
    }
};
} // namespace

TEST (SignalChainAlone, NoiseGateAsPlainlyWrittenBitForBit)
{
    // Notes and near-silent gaps shorter and longer than the 40 ms hold, around two thresholds:
    // the gate opens, holds, closes and opens again, at chunk sizes that split each of those
    // anywhere. Its gains reach the output: what an ungated chain plays is far louder there.
    for (const auto thresholdDb : { -55.0f, -40.0f })
    {
        for (const auto block : { 128, 37 })
        {
            SCOPED_TRACE (testing::Message() << "threshold " << thresholdDb << " dB, block " << block);
            const auto rate = 48000.0;
            VarnokAudioProcessor reference;
            set (reference, "gate", thresholdDb);
            LoneChain lone, ungated;
            lone.start (reference, rate, block);
            set (reference, "gate", -90.0f);
            ungated.start (reference, rate, block);
            PlainGate plain (rate, thresholdDb);
            auto lowest = 1.0f;

            auto input = makeGuitarSignal (rate, 1.5);
            const int gaps[][2] = { { 9000, 10200 }, { 20000, 28000 }, { 40000, 40900 }, { 52000, 70000 } };

            for (const auto& gap : gaps)
                input.applyGain (gap[0], gap[1] - gap[0], 1.0e-3f);

            auto output = input, ungatedOutput = input;

            for (int start = 0; start < input.getNumSamples(); start += block)
            {
                const auto n = juce::jmin (block, input.getNumSamples() - start);
                juce::AudioBuffer<float> chunk (output.getArrayOfWritePointers(), 2, start, n);
                juce::AudioBuffer<float> ungatedChunk (ungatedOutput.getArrayOfWritePointers(), 2, start, n);
                lone.process (chunk, 2, 2);
                ungated.process (ungatedChunk, 2, 2);

                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ (SignalChainTestAccess::gateGain (lone.chain, i), plain.next (input.getSample (0, start + i)))
                        << "sample " << start + i;
                    lowest = juce::jmin (lowest, plain.gain);
                }

                const auto gate = SignalChainTestAccess::noiseGate (lone.chain);
                ASSERT_EQ (gate.envelope, plain.envelope);
                ASSERT_EQ (gate.holdCounter, plain.holdCounter);
                ASSERT_EQ (gate.open, plain.open);
            }

            EXPECT_LT (lowest, 0.5f) << "the gate never closed";
            EXPECT_GT (plain.gain, 0.99f) << "the gate did not open again";
            EXPECT_LT (output.getMagnitude (0, 66000, 4000), 0.5f * ungatedOutput.getMagnitude (0, 66000, 4000));
        }
    }
}
