#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "tests/AmpTestSupport.h"
#include "tests/GuitarSignal.h"
#include "tests/RealtimeProbe.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

using namespace amptest;

TEST (RealtimeSafety, ProcessingAllocatesNothingAndTakesNoLock)
{
    {
        // The probe must see what it is meant to see, or the zeros below would prove nothing.
        void* (*volatile allocate) (size_t) = std::malloc;
        std::mutex mutex;
        RealtimeProbe probe;
        std::free (allocate (64));
        mutex.lock();
        mutex.unlock();
        ASSERT_GE (probe.allocations(), 1);
        ASSERT_GE (probe.frees(), 1);

        if (RealtimeProbe::canCountLocks())
        {
            ASSERT_GE (probe.locks(), 1);
        }
    }

    constexpr double rate = 48000.0;
    VarnokAudioProcessor p;
    prepare (p, rate, 256);
    // The cabinet's response handed over, so that the convolution's transforms run below.
    p.timerCallback();

    const auto input = makeGuitarSignal (rate, 4.0);
    juce::AudioBuffer<float> block (2, 1000);
    juce::MidiBuffer midi;
    juce::Random random (5);
    long allocations = 0, frees = 0, locks = 0;
    int position = 0;
    const PartitionedConvolution* lastEngine = nullptr;
    int engineChanges = 0;

    for (int i = 0; i < 400; ++i)
    {
        // Every parameter moves between blocks, switches included; so does the tuner.
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        p.tunerActive = random.nextBool();
        p.tunerMuteOutput = random.nextBool();

        // The message thread's tick between blocks: a changed cabinet goes to the convolution's
        // builder, whose engines the audio thread takes and fades over to; now and then the
        // builder gets the time to finish one.
        p.timerCallback();

        if (i % 4 == 0)
            juce::Thread::sleep (2);

        // Host blocks below, at and above the prepared size.
        const auto n = 1 + random.nextInt (1000);
        block.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, (position + n <= input.getNumSamples()) ? position : 0, n);

        position = (position + n) % (input.getNumSamples() - 1000);

        RealtimeProbe probe;

        if (i % 10 == 9)
            p.processBlockBypassed (block, midi);
        else
            p.processBlock (block, midi);

        allocations += probe.allocations();
        frees += probe.frees();
        locks += probe.locks();

        if (auto* engine = VarnokAudioProcessorTestAccess::convolution (p).getNewestEngine(); engine != lastEngine)
        {
            lastEngine = engine;
            ++engineChanges;
        }
    }

    EXPECT_GT (engineChanges, 10);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
}

TEST (RealtimeSafety, SilenceAfterALoudPassageCostsNoMorePerBlock)
{
    // Two processors timed block by block in turn, so that a busy machine slows both alike: one
    // in a long silence after a loud passage, where filter states and tails decay into the
    // denormal range, one still playing.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    VarnokAudioProcessor silent, playing;

    for (auto* p : { &silent, &playing })
    {
        for (const auto* id : { "compOn", "doublerOn", "chorusOn", "delayOn", "reverbOn" })
            set (*p, id, 1.0f);

        set (*p, "gain", 10.0f);
        prepare (*p, rate, block);
    }

    const auto guitar = makeGuitarSignal (rate, 4.0);
    juce::AudioBuffer<float> silence (2, static_cast<int> (9.0 * rate));
    silence.clear();
    run (silent, guitar, block);
    run (silent, silence, block);
    run (playing, guitar, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<double> quietTimes, loudTimes;

    auto timeBlock = [&] (VarnokAudioProcessor& p)
    {
        const auto t0 = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    };

    for (int start = 0; start + block <= guitar.getNumSamples(); start += block)
    {
        buffer.clear();
        quietTimes.push_back (timeBlock (silent));

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, guitar, ch, start, block);

        loudTimes.push_back (timeBlock (playing));
    }

    // A low percentile: the block's own cost, with the machine's interruptions left out.
    auto typical = [] (std::vector<double> v)
    {
        std::nth_element (v.begin(), v.begin() + (long) v.size() / 10, v.end());
        return v[v.size() / 10];
    };

    const auto quiet = typical (quietTimes), loud = typical (loudTimes);
    EXPECT_LT (quiet, 1.1 * loud) << "loud " << loud * 1.0e6 << " us, silent " << quiet * 1.0e6 << " us per block";
}
