#include "tests/EditorFixture.h"
#include "tests/RealtimeProbe.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace
{
// CPU time of the calling thread: unlike wall time it does not grow while the thread is
// preempted on a busy machine, but it does while the thread spins on something.
std::chrono::microseconds threadCpuTime()
{
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds (now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::nanoseconds (now.tv_nsec));
#else
    return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now().time_since_epoch());
#endif
}

long long microsecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

// Opening and closing the window while audio runs: the audio thread never waits for the
// editor, and nothing is left behind (the test build checks for leaked objects at exit).
// Waiting shows structurally, as a lock taken or memory allocated on the audio thread (the
// probe sees every one, contended or not), and as CPU time spent spinning; wall time has
// only a generous bound, since a loaded machine may preempt the audio thread at any moment.
TEST (EditorLifecycle, OpeningAndClosingWhileAudioRunsNeverBlocksTheAudioThread)
{
    ScopedTestHome home;
    VarnokAudioProcessor processor;
    constexpr int blockSize = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<long> allocations { 0 }, locks { 0 };
    std::atomic<long long> worstCpuMicroseconds { 0 }, worstWallMicroseconds { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

            const auto wallStart = std::chrono::steady_clock::now();
            const auto cpuStart = threadCpuTime();
            {
                RealtimeProbe probe;
                processor.processBlock (buffer, midi);
                allocations += probe.allocations();
                locks += probe.locks();
            }
            const auto cpu = (threadCpuTime() - cpuStart).count();
            const auto wall = microsecondsSince (wallStart);

            if (cpu > worstCpuMicroseconds.load())
                worstCpuMicroseconds = cpu;

            if (wall > worstWallMicroseconds.load())
                worstWallMicroseconds = wall;

            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        auto* editor = processor.createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);

        auto* timer = dynamic_cast<juce::Timer*> (editor);
        ASSERT_NE (timer, nullptr);

        for (int tick = 0; tick < 5; ++tick)
            timer->timerCallback();

        if (round % 10 == 0)
            editor->createComponentSnapshot (editor->getLocalBounds());

        // Let audio run while the window is open.
        const auto target = blocks.load() + 2;

        for (int wait = 0; wait < 20000 && blocks.load() < target; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // Closing with the tuner feed on switches it off.
        processor.tunerActive = true;
        processor.editorBeingDeleted (editor);
        delete editor;
        EXPECT_FALSE (processor.tunerActive.load());
    }

    running = false;
    audio.join();

    EXPECT_GE (blocks.load(), 80);
    EXPECT_EQ (allocations.load(), 0) << "the audio thread allocated while the editor came and went";

    if (RealtimeProbe::canCountLocks())
    {
        EXPECT_EQ (locks.load(), 0) << "the audio thread took a lock while the editor came and went";
    }

    // A block is about 5 ms of audio and takes well under that to compute; spinning on the
    // message thread would take far longer.
    EXPECT_LT (worstCpuMicroseconds.load(), 50000) << "worst block used " << worstCpuMicroseconds.load() << " us of CPU";
    EXPECT_LT (worstWallMicroseconds.load(), 2000000) << "worst block took " << worstWallMicroseconds.load() << " us";
}
