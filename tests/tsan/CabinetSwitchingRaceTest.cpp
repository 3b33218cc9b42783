#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <thread>

#include "processor/VarnokAudioProcessor.h"
#include "tests/Headless.h"
#include "tests/TestHome.h"
#include "tests/TestWaveFile.h"

namespace
{
// Builds the binary form that setStateInformation reads: a PARAMETERS element with irPath as an
// attribute and one PARAM child for cabModel, packed by copyXmlToBinary.
juce::MemoryBlock stateBlock (const juce::String& irPath, int cabModel)
{
    juce::XmlElement xml ("PARAMETERS");
    xml.setAttribute ("irPath", irPath);
    auto* param = xml.createNewChildElement ("PARAM");
    param->setAttribute ("id", "cabModel");
    param->setAttribute ("value", cabModel);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}
} // namespace

// A host automating the cabinet and restoring states while it plays: the message thread's
// loading and the audio thread's convolution must share nothing unsynchronised.
TEST (CabinetSwitchingUnderLoad, SwitchingAndRestoringWhilePlayingIsRaceFree)
{
    ScopedTestHome home;
    const auto irFile = home.getFolder().getChildFile ("room.wav");
    ASSERT_TRUE (writeTestWave (irFile));
    // Two states to alternate: one names the wave file just written with model 11, the other has
    // an empty path and model 6.
    const auto goodState = stateBlock (irFile.getFullPathName(), 11);
    const auto builtInState = stateBlock ({}, 6);

    VarnokAudioProcessor processor;
    // Two inputs and two outputs at 48 kHz in 128-sample blocks, matching the buffer the audio
    // thread allocates.
    processor.setPlayConfigDetails (2, 2, 48000.0, 128);
    processor.prepareToPlay (48000.0, 128);
    auto* cabModel = processor.valueTreeState.getParameter ("cabModel");
    std::atomic<bool> done { false };

    // processBlock works in place, so the same buffer is refilled with noise in [-0.15, 0.15) on
    // each pass until done is set.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 128);
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (! done.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, 0.3f * (random.nextFloat() - 0.5f));

            processor.processBlock (block, midi);
        }
    });

    // The message thread: the timer's ticks between automation steps and restored states.
    std::thread message ([&]
    {
        juce::Random random (7);

        for (int step = 0; step < 400; ++step)
        {
            // Steps 3, 10, 17, 24 and so on restore a state: the even ones (10, 24, …) restore
            // goodState and the odd ones (3, 17, …) restore builtInState. Every other step sets a
            // random model from 0 to 11.
            if (step % 7 == 3)
            {
                const auto& state = step % 2 == 0 ? goodState : builtInState;
                processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            }
            else
            {
                cabModel->setValueNotifyingHost (cabModel->convertTo0to1 (static_cast<float> (random.nextInt (12))));
            }

            // Called directly after every step in place of the timer's ticks, so that its work
            // overlaps the audio thread's processing.
            processor.timerCallback();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The flag is set only after all 400 steps have run, and the audio thread is joined last so
    // the processor outlives its final block.
    message.join();
    done = true;
    audio.join();
}

// A custom main, so that the headless setup and the JUCE initialiser are in place before
// RUN_ALL_TESTS.
int main (int argc, char** argv)
{
    stayHeadlessUnlessGivenADisplay();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
