#include "tests/EditorFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

// Opening and closing the window while audio runs: the audio thread never waits for the
// editor, and nothing is left behind (the test build checks for leaked objects at exit).
TEST (EditorLifecycle, OpeningAndClosingWhileAudioRunsNeverBlocksTheAudioThread)
{
    ScopedTestHome home;
    VarnokAudioProcessor processor;
    constexpr int blockSize = 256;
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<long long> worstMicroseconds { 0 };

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

            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto took = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - start).count();

            if (took > worstMicroseconds.load())
                worstMicroseconds = took;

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

        for (int wait = 0; wait < 2000 && blocks.load() < target; ++wait)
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
    // One block is about 5 ms of audio; waiting on the message thread would show as far longer.
    EXPECT_LT (worstMicroseconds.load(), 100000) << "worst block took " << worstMicroseconds.load() << " us";
}
