#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "tests/AmpTestSupport.h"
#include "tests/GuitarSignal.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

using namespace amptest;
using Access = VarnokAudioProcessorTestAccess;

namespace
{
constexpr double rate = 48000.0;
const float volumeGain = juce::Decibels::decibelsToGain (-12.0f);   // volume knob at 0 dB

float driveGainFor (float knob)   { return juce::Decibels::decibelsToGain (5.6f * knob + 8.0f); }
float stage2DriveFor (float knob) { return 1.6f * knob + 2.0f; }
float cleanDriveFor (float knob)  { return juce::Decibels::decibelsToGain (2.4f * knob - 6.0f); }

double magnitudeOf (const std::vector<Biquad*>& filters, double hz, double filterRate)
{
    double m = 1.0;

    for (auto* f : filters)
        m *= f->coefficients->getMagnitudeForFrequency (hz, filterRate);

    return m;
}

// Steady-state amplitude at hz of the output for a sine of the given amplitude.
double outputAmplitude (VarnokAudioProcessor& p, double hz, float amplitude, double seconds = 0.5)
{
    const auto n = static_cast<int> (seconds * rate);
    const auto out = run (p, sine (rate, n, hz, amplitude), 512);
    const auto window = static_cast<int> (rate / hz) * static_cast<int> (0.1 * hz);   // whole periods, ~0.1 s
    return amplitudeAt (out, 0, rate, hz, n - window, window);
}

// The processor with any bus layout, to reach channel counts a host may hand over.
struct AnyLayoutProcessor : VarnokAudioProcessor
{
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& input, int channel, int delay)
{
    juce::AudioBuffer<float> out (1, input.getNumSamples());
    out.clear();
    out.copyFrom (0, delay, input, channel, 0, input.getNumSamples() - delay);
    return out;
}

float maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB,
                     int from = 0)
{
    float d = 0.0f;

    for (int i = from; i < a.getNumSamples(); ++i)
        d = juce::jmax (d, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i)));

    return d;
}
} // namespace

//==============================================================================
TEST (SignalChain, DistortionSmallSignalGainFollowsBothStages)
{
    // Small signals keep both tanh stages linear: the gain is the first stage's drive times
    // tanh's slope at the 0.25 offset, the second stage's factor and the path's filters.
    const double hz = 1000.0;
    const auto slope = 1.0 - std::pow (std::tanh (0.25), 2.0);

    for (const auto knob : { 0.0f, 3.0f, 6.0f, 10.0f })
    {
        SCOPED_TRACE (knob);
        VarnokAudioProcessor p;
        setPlainAmp (p);
        set (p, "gain", knob);
        prepare (p, rate, 512);

        const auto drive = driveGainFor (knob), stage2 = stage2DriveFor (knob);
        const auto amplitude = 2.0e-3f / (drive * stage2);
        const auto expected = magnitudeOf (Access::baseRateDriveFilters (p), hz, rate)
                              * magnitudeOf (Access::oversampledDriveFilters (p), hz, 8.0 * rate)
                              * drive * slope * stage2 * volumeGain;

        EXPECT_NEAR (toDb (outputAmplitude (p, hz, amplitude) / amplitude), toDb (expected), 0.1);
    }
}

TEST (SignalChain, CleanChannelGainAndCurve)
{
    const double hz = 500.0;

    struct Case { float gain, level, peakDrive; };   // peakDrive: the curve's input at the sine's peak
    const Case cases[] = {
        { 0.0f, 0.0f, 0.02f }, { 5.0f, 6.0f, 0.02f }, { 10.0f, -12.0f, 0.02f },   // linear part: gain only
        { 5.0f, -12.0f, 1.0f }, { 5.0f, -12.0f, 3.0f }, { 10.0f, -24.0f, 2.0f },  // curve bends to 1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "gain " << c.gain << ", level " << c.level << ", c " << c.peakDrive);
        VarnokAudioProcessor p;
        setPlainAmp (p);
        set (p, "cleanOn", 1.0f);
        set (p, "gain", c.gain);
        set (p, "cleanLevel", c.level);
        prepare (p, rate, 512);

        const auto cleanDrive = cleanDriveFor (c.gain);
        const auto cleanOutput = 7.0f * juce::Decibels::decibelsToGain (c.level) / std::sqrt (cleanDrive);
        const auto amplitude = c.peakDrive / cleanDrive;
        const auto curve = c.peakDrive / std::pow (std::pow (c.peakDrive, 4.0f) + 1.0f, 0.25f);
        const auto expectedPeak = curve * cleanOutput * volumeGain;

        const auto out = run (p, sine (rate, 24000, hz, amplitude), 512);
        const auto peak = peakOf (out, 12000);
        EXPECT_NEAR (peak / expectedPeak, 1.0, 0.015);
    }
}

TEST (SignalChain, GainStartsAtItsSettingAfterPreparationAndGlidesAcrossOneChunkWhenTurned)
{
    constexpr int block = 1024;
    const auto amplitude = 2.0e-3f / (driveGainFor (10.0f) * stage2DriveFor (10.0f));
    const auto input = sine (rate, 8 * block, 1000.0, amplitude);

    auto peakOfTenth = [] (const juce::AudioBuffer<float>& out, int blockIndex, int tenth)
    {
        return peakOf (out, blockIndex * block + tenth * block / 10, block / 10);
    };

    // A processor that ran at gain 0 and is prepared again at gain 10 behaves exactly like a
    // new one: no glide from the old setting, nor from the constructor's.
    VarnokAudioProcessor used, fresh;

    for (auto* p : { &used, &fresh })
        setPlainAmp (*p);

    set (used, "gain", 0.0f);
    prepare (used, rate, block);
    run (used, input, block);
    set (used, "gain", 10.0f);
    prepare (used, rate, block);

    set (fresh, "gain", 10.0f);
    prepare (fresh, rate, block);

    const auto outUsed = run (used, input, block);
    const auto outFresh = run (fresh, input, block);
    EXPECT_EQ (maxDifference (outUsed, 0, outFresh, 0), 0.0f);

    const auto settled = peakOfTenth (outFresh, 3, 5);
    EXPECT_NEAR (peakOfTenth (outFresh, 0, 3) / settled, 1.0, 0.03) << "first chunk at full gain";

    // Turning the knob between two chunks: the next chunk rises smoothly to the new gain.
    VarnokAudioProcessor turned;
    setPlainAmp (turned);
    set (turned, "gain", 0.0f);
    prepare (turned, rate, block);
    juce::AudioBuffer<float> out (1, input.getNumSamples());
    juce::MidiBuffer midi;

    for (int b = 0; b < 8; ++b)
    {
        if (b == 4)
            set (turned, "gain", 10.0f);

        juce::AudioBuffer<float> chunk (2, block);
        chunk.copyFrom (0, 0, input, 0, b * block, block);
        chunk.copyFrom (1, 0, input, 1, b * block, block);
        turned.processBlock (chunk, midi);
        out.copyFrom (0, b * block, chunk, 0, 0, block);
    }

    const auto final = peakOfTenth (out, 6, 5);
    EXPECT_NEAR (final / settled, 1.0, 0.02);
    EXPECT_LT (peakOfTenth (out, 4, 0) / final, 0.05) << "no jump at the chunk's start";
    EXPECT_GT (peakOfTenth (out, 4, 9) / final, 0.75) << "near the new gain at the chunk's end";

    for (int tenth = 1; tenth < 10; ++tenth)
        EXPECT_GT (peakOfTenth (out, 4, tenth), peakOfTenth (out, 4, tenth - 1)) << "tenth " << tenth;

    EXPECT_NEAR (peakOfTenth (out, 5, 2) / final, 1.0, 0.03) << "settled one chunk later";
}

//==============================================================================
TEST (SignalChain, OutputNeverExceedsFullScale)
{
    struct Case { const char* what; std::vector<std::pair<const char*, float>> settings; };
    const Case cases[] = {
        { "distortion at full gain", { { "gain", 10.0f } } },
        { "clean at full level", { { "cleanOn", 1.0f }, { "cleanLevel", 24.0f }, { "gain", 10.0f } } },
        { "tone and cabinet off", { { "cab", 0.0f }, { "bass", 10.0f }, { "treble", 10.0f }, { "presence", 10.0f } } },
        { "every effect on", { { "compOn", 1.0f }, { "doublerOn", 1.0f }, { "chorusOn", 1.0f }, { "delayOn", 1.0f },
                               { "delayFeedback", 90.0f }, { "reverbOn", 1.0f }, { "reverbMix", 100.0f } } },
        { "bypassed", { { "bypass", 1.0f } } },
    };

    // +40 dB of guitar, and a full-scale square wave at +40 dB.
    auto guitar = makeGuitarSignal (rate, 2.0);
    guitar.applyGain (100.0f / guitar.getMagnitude (0, 0, guitar.getNumSamples()));
    auto square = sine (rate, 48000, 110.0, 1.0f);

    for (int i = 0; i < square.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            square.setSample (ch, i, square.getSample (ch, i) >= 0.0f ? 100.0f : -100.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto* input : { &guitar, &square })
        {
            VarnokAudioProcessor p;
            set (p, "volume", 18.0f);

            for (const auto& [id, value] : c.settings)
                set (p, id, value);

            prepare (p, rate, 256);
            const auto out = run (p, *input, 256);
            EXPECT_TRUE (allFinite (out));
            EXPECT_LE (peakOf (out), 1.0f);
            EXPECT_LT (p.limiterMinGain.load(), 0.891f);
        }
    }
}

TEST (SignalChain, LimiterAttacksInAFewTenthsOfAMillisecondAndReleasesOverAHundredAndTwenty)
{
    // Bypassed, the limiter sees the plain input: a 0.5 level, a step to 2.0, and back.
    VarnokAudioProcessor p;
    set (p, "bypass", 1.0f);
    prepare (p, rate, 64);
    const auto latency = p.getLatencySamples();

    const int quiet = 2400, loud = 4800, after = 12000;
    juce::AudioBuffer<float> input (2, quiet + loud + after);

    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, (i >= quiet && i < quiet + loud) ? 2.0f : 0.5f);

    std::vector<float> gains, outputs;
    runSampleBySample (p, input, [&] (int, const juce::AudioBuffer<float>& block)
    {
        gains.push_back (Access::limiterGain (p));
        outputs.push_back (block.getSample (0, 0));
    });

    const auto target = 0.891f / 2.0f;
    const auto attackSamples = 0.0003 * rate;   // 14.4
    const auto releaseSamples = 0.12 * rate;
    const auto stepIn = static_cast<size_t> (quiet + latency);
    const auto stepOut = static_cast<size_t> (quiet + loud + latency);

    EXPECT_EQ (gains[stepIn - 1], 1.0f);
    EXPECT_EQ (outputs[stepIn - 1], 0.5f);

    struct Point { size_t at; double expected; };
    const Point points[] = {
        { stepIn + 14, target + (1.0 - target) * std::exp (-15.0 / attackSamples) },
        { stepIn + 100, target },
        { stepOut + static_cast<size_t> (releaseSamples) - 1, 1.0 - (1.0 - target) * std::exp (-1.0) },
        { stepOut + static_cast<size_t> (2 * releaseSamples) - 1, 1.0 - (1.0 - target) * std::exp (-2.0) },
    };

    for (const auto& point : points)
        EXPECT_NEAR (gains[point.at], point.expected, 2.0e-3) << "sample " << point.at;

    // Held at the threshold while loud; the lowest gain is published until the editor takes it.
    EXPECT_NEAR (outputs[stepIn + 200], 0.891f, 1.0e-3f);
    EXPECT_NEAR (p.limiterMinGain.exchange (1.0f), target, 1.0e-3f);

    // Taken and reset: the next report is the gain still recovering, not the old minimum.
    run (p, sine (rate, 480, 100.0, 0.1f), 64);
    EXPECT_NEAR (p.limiterMinGain.load(), gains.back(), 1.0e-3f);
}

//==============================================================================
TEST (SignalChain, HostBlockSizesDoNotChangeTheSound)
{
    // The effects fade in over 50 ms after preparation, in chunk-sized steps whose end the
    // stages interpolate to; where a fade ends inside a chunk its last step depends on the
    // chunking, and the limiter and the reverb carry that on for a while. Past that, nothing
    // may depend on it. (The delay's fade ends before its first echo, so it is exact.)
    struct Setting { const char* what; std::vector<std::pair<const char*, float>> values; int compareFrom; };
    const Setting settings[] = {
        { "distortion", { { "gain", 7.5f }, { "gate", -60.0f }, { "bass", 3.0f }, { "mid", 7.0f }, { "treble", 6.5f },
                          { "presence", 2.0f }, { "volume", 6.0f }, { "compOn", 1.0f }, { "delayOn", 1.0f } }, 0 },
        { "distortion into the reverb", { { "gain", 7.5f }, { "volume", -6.0f }, { "reverbOn", 1.0f } }, 9600 },
        { "clean with doubler and chorus", { { "cleanOn", 1.0f }, { "volume", -12.0f }, { "doublerOn", 1.0f },
                                             { "chorusOn", 1.0f } }, 9600 },
    };

    const auto input = makeGuitarSignal (rate, 1.5);
    juce::Random random (7);
    std::vector<int> mix;

    for (int total = 0; total < input.getNumSamples(); total += mix.back())
        mix.push_back (1 + random.nextInt (1500));

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.what);

        auto render = [&] (const std::function<int()>& nextBlock)
        {
            VarnokAudioProcessor p;

            for (const auto& [id, value] : setting.values)
                set (p, id, value);

            prepare (p, rate, 512);
            return run (p, input, nextBlock);
        };

        const auto reference = render ([] { return 512; });
        const auto scale = peakOf (reference);
        ASSERT_GT (scale, 0.05f);

        const auto from = setting.compareFrom;

        for (const auto size : { 1, 37, 1300 })
        {
            const auto out = render ([size] { return size; });
            EXPECT_LE (maxDifference (out, 0, reference, 0, from), 1.0e-5f * scale) << "blocks of " << size;
            EXPECT_LE (maxDifference (out, 1, reference, 1, from), 1.0e-5f * scale) << "blocks of " << size;
        }

        size_t next = 0;
        const auto out = render ([&] { return mix[next++]; });
        EXPECT_LE (maxDifference (out, 0, reference, 0, from), 1.0e-5f * scale) << "mixed blocks";
        EXPECT_LE (maxDifference (out, 1, reference, 1, from), 1.0e-5f * scale) << "mixed blocks";
    }
}

TEST (SignalChain, EffectsSwitchedOnAfterARestInShortBlocksSoundAsInLongOnes)
{
    // At rest the stages' input waits and runs in batches; blocks of 240 are run as they come.
    // The settings change during the rest, and the effects come on, at the same sample in every
    // case, and their 50 ms fades end on a block's end in each, so the sound may differ only by
    // rounding. A batch run late, out of order or with the wrong settings leaves the delay's and
    // the reverb's lines apart for seconds.
    constexpr int reference = 240, settingsAt = 480 * 25, onAt = 480 * 50;
    const auto input = makeGuitarSignal (rate, 1.5);

    auto render = [&] (int blockSize)
    {
        VarnokAudioProcessor p;
        set (p, "volume", -6.0f);
        prepare (p, rate, 512);
        int at = 0;

        return run (p, input, [&]
        {
            if (at == settingsAt)
                for (const auto& [id, value] : { std::pair { "delayTime", 250.0f }, { "delayFeedback", 60.0f },
                                                 { "reverbDecay", 7.0f }, { "chorusRate", 2.5f }, { "doublerWidth", 40.0f } })
                    set (p, id, value);

            if (at == onAt)
                for (const auto* id : { "doublerOn", "chorusOn", "delayOn", "reverbOn" })
                    set (p, id, 1.0f);

            at += blockSize;
            return blockSize;
        });
    };

    const auto expected = render (reference);
    const auto scale = peakOf (expected, onAt);
    ASSERT_GT (scale, 0.05f);

    // 100: a batch taken before it is full.
    for (const auto size : { 32, 48, 100 })
    {
        const auto out = render (size);
        EXPECT_LE (maxDifference (out, 0, expected, 0, onAt), 1.0e-5f * scale) << "blocks of " << size;
        EXPECT_LE (maxDifference (out, 1, expected, 1, onAt), 1.0e-5f * scale) << "blocks of " << size;
    }
}

TEST (SignalChain, InputAndOutputChannelTable)
{
    // Bypassed with quiet signals, the output is the selected input held back by the latency,
    // which shows which channel was taken and where it went.
    const auto numSamples = 2000;
    juce::AudioBuffer<float> input (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        input.setSample (0, i, 0.3f * static_cast<float> (std::sin (twoPi * 220.0 * i / rate)));
        input.setSample (1, i, 0.2f * static_cast<float> (std::sin (twoPi * 330.0 * i / rate)));
    }

    for (const auto numInputs : { 0, 1, 2 })
        for (const auto choice : { 0, 1 })
            for (const auto numOutputs : { 1, 2, 3 })
            {
                SCOPED_TRACE (testing::Message() << numInputs << " in, Input " << choice + 1 << ", " << numOutputs << " out");
                AnyLayoutProcessor p;
                set (p, "bypass", 1.0f);
                set (p, "input", static_cast<float> (choice));
                prepare (p, rate, 256, numInputs, numOutputs);
                ASSERT_EQ (p.getTotalNumInputChannels(), numInputs);
                ASSERT_EQ (p.getTotalNumOutputChannels(), numOutputs);

                const auto out = run (p, input, 256);
                const auto selected = juce::jmin (choice, numInputs - 1);
                auto expected = delayed (input, juce::jmax (0, selected), p.getLatencySamples());

                if (numInputs == 0)
                    expected.clear();

                for (int ch = 0; ch < numOutputs; ++ch)
                    EXPECT_LE (maxDifference (out, ch, expected, 0), 1.0e-7f) << "output " << ch;
            }
}

TEST (SignalChain, TunerMuteSilencesTheHostWhileTheMetersMove)
{
    for (const auto mute : { true, false })
    {
        SCOPED_TRACE (mute);
        VarnokAudioProcessor p;
        prepare (p, rate, 256);
        p.tunerActive = true;
        p.tunerMuteOutput = mute;

        juce::AudioBuffer<float> block (makeGuitarSignal (rate, 0.05));
        juce::MidiBuffer midi;
        p.processBlock (block, midi);

        EXPECT_GT (p.inputPeak.exchange (0.0f), 0.1f);
        EXPECT_GT (p.outputPeak.exchange (0.0f), 0.01f);
        EXPECT_EQ (block.hasBeenCleared(), mute);
        EXPECT_EQ (peakOf (block) == 0.0f, mute);
    }
}

//==============================================================================
TEST (SignalChain, NonFiniteInputSamplesAreSilence)
{
    const auto clean = makeGuitarSignal (rate, 1.0);
    auto poisoned = clean;
    auto zeroed = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::signaling_NaN() };

    for (int k = 0; k < 40; ++k)
    {
        const auto at = 3000 + k * 997;

        for (int ch = 0; ch < 2; ++ch)
        {
            poisoned.setSample (ch, at, bad[k % 4]);
            zeroed.setSample (ch, at, 0.0f);
        }
    }

    auto render = [] (const juce::AudioBuffer<float>& input, VarnokAudioProcessor& p)
    {
        set (p, "compOn", 1.0f);
        set (p, "reverbOn", 1.0f);
        prepare (p, rate, 256);
        p.tunerActive = true;
        p.tunerMuteOutput = false;
        return run (p, input, 256);
    };

    VarnokAudioProcessor a, b;
    const auto out = render (poisoned, a);
    const auto reference = render (zeroed, b);

    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (peakOf (out, 40000), 0.01f);
    EXPECT_EQ (maxDifference (out, 0, reference, 0), 0.0f);
    EXPECT_EQ (maxDifference (out, 1, reference, 1), 0.0f);

    std::vector<float> tuner (4096);
    a.getTunerSamples (tuner.data(), 4096);

    for (const auto v : tuner)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (SignalChain, OneHugeInputSampleDoesNotSilenceTheChain)
{
    // Finite, so no guard for NaN catches them, yet far beyond any instrument: a host's gain
    // slip or a corrupt file. Sound must return as soon as the sample has passed.
    const float huge[] = { std::numeric_limits<float>::max(), 3.4e38f, -3.4e38f, 1.0e30f };
    const auto guitar = makeGuitarSignal (rate, 2.0);

    for (const auto withEffects : { false, true })
    for (const auto value : huge)
    {
        SCOPED_TRACE (value);
        SCOPED_TRACE (withEffects ? "every effect on, clean channel" : "as it starts");
        VarnokAudioProcessor p;

        if (withEffects)
            for (const auto* id : { "compOn", "doublerOn", "chorusOn", "delayOn", "reverbOn", "cleanOn" })
                set (p, id, 1.0f);

        prepare (p, rate, 256);
        p.tunerActive = true;
        p.tunerMuteOutput = false;

        auto input = guitar;

        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, 1000, value);

        const auto out = run (p, input, 256);

        EXPECT_TRUE (allFinite (out));
        // Half a second on: the guitar plays through again.
        EXPECT_GT (peakOf (out, 48000, 48000), 0.01f);
        EXPECT_LE (peakOf (out), 1.0f);

        std::vector<float> tuner (4096);
        p.getTunerSamples (tuner.data(), 4096);
        EXPECT_TRUE (std::all_of (tuner.begin(), tuner.end(), [] (float v) { return std::isfinite (v); }));
        EXPECT_GT (*std::max_element (tuner.begin(), tuner.end()), 0.01f);
    }
}

TEST (SignalChain, AMeterTakenWhileTheChainPublishesStaysTaken)
{
    // The editor takes each meter value by exchange with its reset value. With silence playing,
    // the chain has nothing to report, so a taken value must never come back: a publication that
    // read the old value before the editor took it must not write it over the reset.
    struct Meter { std::atomic<float> VarnokAudioProcessor::* value; float reported, reset; };
    const Meter meters[] = {
        { &VarnokAudioProcessor::inputPeak, 0.5f, 0.0f },
        { &VarnokAudioProcessor::outputPeak, 0.5f, 0.0f },
        { &VarnokAudioProcessor::limiterMinGain, 0.25f, 1.0f },
    };

    for (const auto& meter : meters)
    {
        VarnokAudioProcessor p;
        prepare (p, rate, 512);
        auto& value = p.*(meter.value);
        std::atomic<bool> done { false };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, 1);
            juce::MidiBuffer midi;

            while (! done.load())
            {
                block.clear();
                p.processBlock (block, midi);
            }
        });

        int returned = 0;

        for (int i = 0; i < 200000 && returned == 0; ++i)
        {
            value.store (meter.reported);              // what an earlier chunk reported
            EXPECT_EQ (value.exchange (meter.reset), meter.reported);

            for (volatile int spin = 0; spin < 200; spin = spin + 1) {}   // let a publication finish

            returned += value.load() != meter.reset ? 1 : 0;
        }

        done = true;
        audio.join();
        EXPECT_EQ (returned, 0) << "meter " << (&meter - meters);
    }
}

TEST (SignalChain, BypassedSignalsCarryTheLatency)
{
    constexpr int numSamples = 4800;
    const auto guitar = makeGuitarSignal (rate, numSamples / rate);

    // An impulse through the host's bypass and through the bypass switch.
    for (const auto numInputs : { 1, 2 })
    {
        SCOPED_TRACE (numInputs);
        VarnokAudioProcessor p;
        prepare (p, rate, 512, numInputs, 2);
        const auto latency = p.getLatencySamples();
        ASSERT_EQ (latency, 5);

        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        block.setSample (0, 3, 0.5f);
        block.setSample (1, 10, numInputs == 2 ? 0.25f : 0.0f);
        juce::MidiBuffer midi;
        p.processBlockBypassed (block, midi);

        EXPECT_EQ (block.getSample (0, 3 + latency), 0.5f);
        EXPECT_EQ (block.getMagnitude (0, 0, 64), 0.5f);

        if (numInputs == 1)
            EXPECT_EQ (block.getSample (1, 3 + latency), 0.5f) << "a mono input feeds both outputs";
        else
            EXPECT_EQ (block.getSample (1, 10 + latency), 0.25f);
    }

    {
        VarnokAudioProcessor p;
        set (p, "bypass", 1.0f);
        prepare (p, rate, 512);
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        block.setSample (0, 3, 0.5f);
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
        EXPECT_EQ (block.getSample (0, 3 + p.getLatencySamples()), 0.5f);
        EXPECT_EQ (block.getSample (1, 3 + p.getLatencySamples()), 0.5f);
    }

    // Switching to the host's bypass mid-stream continues the input without a gap or a jump.
    {
        VarnokAudioProcessor p;
        prepare (p, rate, 512);
        const auto latency = p.getLatencySamples();
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> first (2, 1000), second (2, 1000);

        for (int ch = 0; ch < 2; ++ch)
        {
            first.copyFrom (ch, 0, guitar, ch, 0, 1000);
            second.copyFrom (ch, 0, guitar, ch, 1000, 1000);
        }

        p.processBlock (first, midi);
        p.processBlockBypassed (second, midi);

        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (second.getSample (0, i), guitar.getSample (0, 1000 + i - latency)) << "sample " << i;
    }

    // The processed path (the clean channel, linear at this level) lines up with the bypass.
    {
        VarnokAudioProcessor processed, bypassed;
        setPlainAmp (processed);
        set (processed, "cleanOn", 1.0f);
        set (processed, "gain", 0.0f);
        prepare (processed, rate, 512);
        prepare (bypassed, rate, 512);

        auto quiet = guitar;
        quiet.applyGain (0.05f);
        const auto wet = run (processed, quiet, 512);
        auto dry = quiet;
        juce::MidiBuffer midi;
        bypassed.processBlockBypassed (dry, midi);

        int bestLag = 0;
        double best = -1.0;

        for (int lag = -20; lag <= 20; ++lag)
        {
            double sum = 0.0;

            for (int i = 100; i < numSamples - 100; ++i)
                sum += wet.getSample (0, i) * dry.getSample (0, i + lag);

            if (sum > best)
            {
                best = sum;
                bestLag = lag;
            }
        }

        EXPECT_LE (std::abs (bestLag), 1);
    }
}

TEST (SignalChain, StaysStableAtLowSampleRates)
{
    for (const auto lowRate : { 8000.0, 11025.0, 12000.0, 13000.0 })
    {
        SCOPED_TRACE (lowRate);
        VarnokAudioProcessor p;

        for (const auto* id : { "bass", "mid", "treble", "presence" })
            set (p, id, 10.0f);

        prepare (p, lowRate, 256);
        p.tunerActive = true;
        p.tunerMuteOutput = false;

        auto noise = makeGuitarSignal (lowRate, 2.0);
        juce::Random random (3);

        for (int i = 0; i < noise.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                noise.addSample (ch, i, 0.3f * (random.nextFloat() - 0.5f));

        const auto out = run (p, noise, 256);
        EXPECT_TRUE (allFinite (out));
        EXPECT_GT (peakOf (out, out.getNumSamples() / 2), 0.01f);

        std::vector<float> tuner (4096);
        p.getTunerSamples (tuner.data(), 4096);
        EXPECT_TRUE (std::all_of (tuner.begin(), tuner.end(), [] (float v) { return std::abs (v) < 2.0f; }));
    }
}
