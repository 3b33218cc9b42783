#include <gtest/gtest.h>

#include "tests/AmpTestSupport.h"
#include "tests/GuitarSignal.h"

using namespace amptest;

namespace
{
constexpr double rate = 48000.0;

// Largest sample-to-sample step on either output channel from sample `from` on.
float largestStep (const juce::AudioBuffer<float>& out, int from)
{
    float largest = 0.0f;

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        const auto* x = out.getReadPointer (ch);

        for (int i = from + 1; i < out.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (x[i] - x[i - 1]));
    }

    return largest;
}
} // namespace

TEST (EffectSwitching, TogglingAStageAddsNoStep)
{
    // A 220 Hz sine at half scale through the clean channel, every mix at its top: the step
    // between samples stays small whether a stage is off or fully on, so a fade that moved in
    // chunk-sized jumps would stand out. The switch flips every 0.3 s; steps are compared once
    // the start-up transients have passed.
    const auto seconds = 2.5;
    const auto from = (int) (0.5 * rate);
    const auto input = sine (rate, (int) (seconds * rate), 220.0, 0.5f);

    for (const auto* id : { "compOn", "doublerOn", "chorusOn", "delayOn", "reverbOn" })
    {
        for (const int blockSize : { 32, 512, 2048 })
        {
            SCOPED_TRACE (testing::Message() << id << ", blocks of " << blockSize);

            auto render = [&] (const std::function<float (int)>& switchAt)
            {
                VarnokAudioProcessor p;
                set (p, "gate", -90.0f);
                set (p, "cleanOn", 1.0f);
                set (p, "delayTime", 300.0f);

                for (const auto* mix : { "chorusMix", "delayMix", "reverbMix" })
                    set (p, mix, 100.0f);

                set (p, id, switchAt (0));
                prepare (p, rate, blockSize);

                int position = 0;
                return run (p, input, [&]
                {
                    set (p, id, switchAt (position));
                    position += blockSize;
                    return blockSize;
                });
            };

            const auto off = largestStep (render ([] (int) { return 0.0f; }), from);
            const auto on = largestStep (render ([] (int) { return 1.0f; }), from);
            const auto toggled = largestStep (render ([] (int position) { return (float) ((position / (int) (0.3 * rate)) % 2); }), from);

            EXPECT_GT (std::max (off, on), 0.0f);
            EXPECT_LE (toggled, 1.1f * std::max (off, on)) << "off " << off << ", on " << on << ", toggled " << toggled;
        }
    }
}

TEST (EffectSwitching, SilenceAfterTheTailsIsExactSilence)
{
    // Every stage on, the room at its longest decay and the echoes at full feedback (their
    // shortest time, or their tail would take a quarter of an hour to sink below the smallest
    // float); a loud passage, then silence: once the tails have died away the output is
    // exactly zero, and stays so.
    VarnokAudioProcessor p;

    for (const auto* id : { "compOn", "doublerOn", "chorusOn", "delayOn", "reverbOn" })
        set (p, id, 1.0f);

    set (p, "gain", 10.0f);
    set (p, "delayFeedback", 90.0f);
    set (p, "delayTime", 60.0f);
    set (p, "reverbDecay", 10.0f);
    prepare (p, rate, 512);
    run (p, makeGuitarSignal (rate, 2.0), 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    int silentBlocks = 0, blocks = 0;
    const auto oneSecond = (int) rate / 512;

    for (; blocks < 150 * oneSecond && silentBlocks < oneSecond; ++blocks)
    {
        block.clear();
        p.processBlock (block, midi);
        silentBlocks = block.getMagnitude (0, 512) == 0.0f ? silentBlocks + 1 : 0;
    }

    EXPECT_EQ (silentBlocks, oneSecond) << "still sounding after " << blocks * 512 / rate << " s";
}
