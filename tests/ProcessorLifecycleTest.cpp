/*
 * Checks what a newly constructed processor reports before any preparation: its name, starting
 * tuner and meter values, sample rate and block size, MIDI and editor flags, and its single input
 * and output bus. It also checks that the one program cannot be switched or renamed. A table of
 * bus layouts is run through isBusesLayoutSupported.
 */
#include <gtest/gtest.h>

#include "processor/VarnokAudioProcessor.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout from explicit bus lists. An empty list means no bus at all on that side, which
// differs from a bus whose set is disabled.
VarnokAudioProcessor::BusesLayout makeLayout (const juce::Array<Set>& inputs, const juce::Array<Set>& outputs)
{
    VarnokAudioProcessor::BusesLayout layout;
    layout.inputBuses = inputs;
    layout.outputBuses = outputs;
    return layout;
}
} // namespace

TEST (ProcessorLifecycle, FreshInstanceStartsAtItsInitialValues)
{
    VarnokAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Quellar");
    EXPECT_EQ (processor.currentPresetIndex, -1);
    EXPECT_FLOAT_EQ (processor.tunerReferenceHz.load(), 440.0f);
    EXPECT_TRUE (processor.tunerMuteOutput.load());
    EXPECT_FALSE (processor.tunerActive.load());
    EXPECT_FLOAT_EQ (processor.limiterMinGain.load(), 1.0f);
    // Both peak meters start at zero and the limiter's minimum gain at 1.
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.0f);
    EXPECT_FLOAT_EQ (processor.outputPeak.load(), 0.0f);
    EXPECT_EQ (VarnokAudioProcessorTestAccess::loadedCabIndex (processor), -1);
    // With no preparation call made, the sample rate and maximum block size hold 48000 and 512.
    EXPECT_DOUBLE_EQ (processor.currentSampleRate, 48000.0);
    EXPECT_EQ (VarnokAudioProcessorTestAccess::maxBlock (processor), 512);

    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    // No MIDI in or out, an editor, and a tail length of zero seconds.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.0);

    // Two stereo buses, enabled.
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), Set::stereo());
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), Set::stereo());
}

TEST (ProcessorLifecycle, OneProgramThatCannotBeChanged)
{
    VarnokAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // Program 5 does not exist. Selecting it and renaming program 0 are both expected to change
    // nothing.
    processor.setCurrentProgram (5);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST (ProcessorLifecycle, BusLayoutRule)
{
    VarnokAudioProcessor processor;

    struct Case { const char* what; VarnokAudioProcessor::BusesLayout layout; bool accepted; };
    // The rule in the table: the output must be mono or stereo. The input may be mono, stereo,
    // disabled or absent. A missing or disabled output is refused, and so is any other channel set
    // on either side.
    const Case cases[] = {
        { "mono in, mono out",        makeLayout ({ Set::mono() },   { Set::mono() }),   true },
        { "stereo in, stereo out",    makeLayout ({ Set::stereo() }, { Set::stereo() }), true },
        { "mono in, stereo out",      makeLayout ({ Set::mono() },   { Set::stereo() }), true },
        { "stereo in, mono out",      makeLayout ({ Set::stereo() }, { Set::mono() }),   true },
        { "disabled in, stereo out",  makeLayout ({ Set::disabled() }, { Set::stereo() }), true },
        { "no input bus, stereo out", makeLayout ({}, { Set::stereo() }),                true },
        { "stereo in, disabled out",  makeLayout ({ Set::stereo() }, { Set::disabled() }), false },
        { "stereo in, no output bus", makeLayout ({ Set::stereo() }, {}),                false },
        { "stereo in, 5.1 out",       makeLayout ({ Set::stereo() }, { Set::create5point1() }), false },
        { "5.1 in, stereo out",       makeLayout ({ Set::create5point1() }, { Set::stereo() }), false },
        { "LCR in, stereo out",       makeLayout ({ Set::createLCR() }, { Set::stereo() }), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.what;
}
