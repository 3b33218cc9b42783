/*
 * Plays sines and plucked strings into a processor with its tuner active. After each simulated 50
 * ms tick it reads the panel and compares note, octave and cents with values computed from the
 * frequency. TunerThroughTheProcessor declares home, processor and panel in that order. This
 * builds the processor inside the test home and the panel on an existing processor. play calls
 * processBlock and then timerCallback, counting samples rather than relying on a real timer.
 */
#include <gtest/gtest.h>

#include "editor/TunerPanel.h"
#include "processor/VarnokAudioProcessor.h"
#include "tests/TestHome.h"
#include "tests/TunerPanelTestAccess.h"
#include "tests/TunerTestSignals.h"

#include <cmath>

using Access = TunerPanelTestAccess;
using namespace TunerTestSignals;

// Strings played into the processor with the tuner open, read by the panel's 50 ms timer as
// the player sees them: through the tuner feed's low-pass and decimation, the detector, the
// median and the note arithmetic.
namespace
{
constexpr int blockSize = 512;

struct Reading
{
    juce::String note;
    int octave;
    double cents;
};

Reading expectedReading (double hz, double reference)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Fractional MIDI number, with 69 at the reference. For example, 82.41 Hz raised by 17 cents
    // is 83.22 Hz, which gives 40.17.
    const auto midi = 12.0 * std::log2 (hz / reference) + 69.0;
    const auto note = static_cast<int> (std::lround (midi));
    // Note 40 gives "E", octave 40 / 12 - 1 = 2 and 17 cents. Every test frequency gives a
    // non-negative note, so the % lookup holds.
    return { names[note % 12], note / 12 - 1, (midi - note) * 100.0 };
}

class TunerThroughTheProcessor
{
public:
    explicit TunerThroughTheProcessor (double sampleRate) : rate (sampleRate)
    {
        // The processor must be prepared before processBlock. tunerActive is what feeds the tuner.
        processor.setPlayConfigDetails (2, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        processor.tunerActive = true;
    }

    ~TunerThroughTheProcessor() { panel.setVisible (false); }

    // Plays the signal on input 1 and calls check after every tick from settleSeconds on.
    template <typename Check>
    void play (const std::vector<float>& signal, double settleSeconds, Check&& check)
    {
        panel.setVisible (false);
        // Hiding the panel first makes each play start from an empty display.
        panel.setVisible (true); // a fresh display, as when the tuner is opened

        // At 48 kHz a tick is 2400 samples. With 512-sample blocks it fires after five blocks, and
        // the 160-sample excess is carried over.
        const auto samplesPerTick = static_cast<int> (rate * 0.05);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int sinceTick = 0;

        // Only whole blocks are played, so a tail shorter than 512 samples is dropped.
        for (size_t start = 0; start + blockSize <= signal.size(); start += blockSize)
        {
            buffer.clear();
            buffer.copyFrom (0, 0, signal.data() + start, blockSize);
            processor.processBlock (buffer, midi);

            sinceTick += blockSize;

            if (sinceTick >= samplesPerTick)
            {
                sinceTick -= samplesPerTick;
                panel.timerCallback();

                // Ticks still run during settling, but readings are only checked once the block
                // start passes settleSeconds.
                if (static_cast<double> (start) / rate >= settleSeconds)
                    check();
            }
        }
    }

    ScopedTestHome home;
    VarnokAudioProcessor processor;
    TunerPanel panel { processor };
    double rate;
};
} // namespace

// From the start of a tone: the ring's 4096 samples of the new tone only, then five such
// estimates for the median, then a few ticks for the needle to settle.
constexpr double settleSeconds = 0.55;

class TunerAccuracy : public ::testing::TestWithParam<double> {};

TEST_P (TunerAccuracy, SinesAndPluckedStringsReadTheRightNoteAndCents)
{
    const double strings[] = { 41.20, 55.00, 73.42, 82.41, 110.00, 146.83, 196.00,
                               246.94, 329.63, 440.00, 659.26, 987.77, 1318.51 };

    const auto rate = GetParam();
    TunerThroughTheProcessor tuner (rate);

    for (const auto base : strings)
        for (const auto detune : { 0.0, 17.0, -31.0 })
            for (const auto plucked : { false, true })
            {
                const auto hz = base * std::pow (2.0, detune / 1200.0);
                const auto length = static_cast<int> (1.0 * rate);
                const auto signal = plucked ? pluckedString (hz, rate, length) : sine (hz, rate, length, 0.3f);
                const auto expected = expectedReading (hz, 440.0);
                // A plucked string's changing partials are allowed 3 cents, and a pure sine 0.5.
                const auto tolerance = plucked ? 3.0 : 0.5;
                int checked = 0;

                tuner.play (signal, settleSeconds, [&]
                {
                    const auto& panel = tuner.panel;
                    const auto what = juce::String (hz, 2) + " Hz " + (plucked ? "string" : "sine") + " at "
                                    + juce::String (rate);
                    ++checked;

                    ASSERT_TRUE (Access::hasPitch (panel)) << what;
                    EXPECT_EQ (Access::noteName (panel), expected.note) << what;
                    EXPECT_EQ (Access::octave (panel), expected.octave) << what;
                    EXPECT_NEAR (Access::cents (panel), expected.cents, tolerance) << what;
                    EXPECT_NEAR (Access::smoothedCents (panel), expected.cents, tolerance) << what;
                });

                // About 0.45 s remains after settling, which gives roughly nine ticks. At least
                // eight must have been checked.
                EXPECT_GE (checked, 8);
            }
}

// Names each instance by its integer rate, for example 44100.
INSTANTIATE_TEST_SUITE_P (SampleRates, TunerAccuracy, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& rateInfo) { return std::to_string (static_cast<int> (rateInfo.param)); });

TEST (TunerReference, ReferencePitchMovesTheCents)
{
    TunerThroughTheProcessor tuner (48000.0);
    tuner.processor.tunerReferenceHz = 430.0f;

    tuner.play (sine (440.0, 48000.0, 48000, 0.3f), settleSeconds, [&]
    {
        EXPECT_EQ (Access::noteName (tuner.panel), "A");
        EXPECT_EQ (Access::octave (tuner.panel), 4);
        // 440 Hz against a 430 Hz reference is 1200 * log2(440 / 430) = 39.8 cents. That still
        // rounds to A4.
        EXPECT_NEAR (Access::cents (tuner.panel), 39.8, 0.1);
    });
}
