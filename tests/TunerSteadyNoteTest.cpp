#include <gtest/gtest.h>

#include "editor/TunerPanel.h"
#include "processor/VarnokAudioProcessor.h"
#include "tests/TestHome.h"
#include "tests/TunerPanelTestAccess.h"

#include <cmath>
#include <utility>

using Access = TunerPanelTestAccess;

// A steady tone played into the processor as a guitarist tunes: the tuner opened on a note that
// already sounds, closed and opened again, and audio lost on the way (a device that missed a
// cycle). Every reading the panel shows must be the tone's, within half a cent, and its cents
// line must be the cents of its frequency line.
namespace
{
constexpr int blockSize = 256;

double centsFromA440 (double hz)
{
    const auto midi = 12.0 * std::log2 (hz / 440.0) + 69.0;
    return (midi - std::round (midi)) * 100.0;
}

class TunerRig
{
public:
    explicit TunerRig (double sampleRate) : rate (sampleRate)
    {
        processor.setPlayConfigDetails (2, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    ~TunerRig() { close(); }

    void open()
    {
        processor.tunerActive = true;
        panel.setVisible (true);
    }

    void close()
    {
        processor.tunerActive = false;
        panel.setVisible (false);
    }

    // Plays the tone (its phase runs on from where it was) with a panel tick every 50 ms of
    // audio; onReading sees each tick that shows a note.
    template <typename OnReading>
    void play (double hz, double seconds, OnReading&& onReading)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto samplesPerTick = static_cast<int> (rate * 0.05);

        for (int done = 0; done < static_cast<int> (seconds * rate); done += blockSize)
        {
            buffer.clear();

            for (int i = 0; i < blockSize; ++i)
            {
                buffer.setSample (0, i, 0.3f * static_cast<float> (std::sin (phase)));
                phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * hz / rate, 2.0 * juce::MathConstants<double>::pi);
            }

            processor.processBlock (buffer, midi);

            if ((sinceTick += blockSize) >= samplesPerTick)
            {
                sinceTick -= samplesPerTick;

                if (panel.isVisible())
                {
                    // As the standalone's panel does at each tick when its device reports a cycle missed.
                    if (std::exchange (deviceMissedACycle, false))
                        processor.markTunerInputGap();

                    panel.timerCallback();

                    if (Access::hasPitch (panel))
                        onReading();
                }
            }
        }
    }

    // Audio that never reached the processor: the tone went on meanwhile.
    void lose (double hz, int samples)
    {
        phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * hz * samples / rate, 2.0 * juce::MathConstants<double>::pi);
    }

    ScopedTestHome home;
    VarnokAudioProcessor processor;
    TunerPanel panel { processor };
    double rate;
    double phase = 0.3;
    int sinceTick = 0;
    bool deviceMissedACycle = false;
};

// What the two lines say: "+3.4 cents" and "110.02 Hz".
struct ShownReading
{
    double cents, hz;
};

ShownReading shown (const TunerPanel& panel)
{
    return { Access::centsLine (panel).upToFirstOccurrenceOf (" ", false, false).getDoubleValue(),
             Access::frequencyLine (panel).upToFirstOccurrenceOf (" ", false, false).getDoubleValue() };
}

// The cents line, to its one decimal, is the cents of the frequency line, to its two.
void expectLinesAgree (const TunerPanel& panel, const juce::String& what)
{
    const auto s = shown (panel);
    const auto tolerance = 0.05 + 1200.0 / std::log (2.0) * 0.005 / s.hz + 1.0e-9;
    EXPECT_NEAR (s.cents, centsFromA440 (s.hz), tolerance)
        << what << ": \"" << Access::centsLine (panel) << "\" over \"" << Access::frequencyLine (panel) << "\"";
}
} // namespace

struct SteadyNoteCase
{
    const char* name;
    // What happens to the tone between two stretches of tuning.
    void (*between) (TunerRig&, double hz);
};

void PrintTo (const SteadyNoteCase& c, std::ostream* os) { *os << c.name; }

class TunerOnASteadyNote : public ::testing::TestWithParam<SteadyNoteCase> {};

TEST_P (TunerOnASteadyNote, EveryReadingIsTheToneWithinHalfACent)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto hz : { 46.25, 82.41, 110.0 })
        {
            const auto what = juce::String (hz) + " Hz at " + juce::String (rate) + ", " + GetParam().name;
            TunerRig rig (rate);
            int readings = 0;

            auto check = [&]
            {
                ++readings;
                EXPECT_NEAR (shown (rig.panel).cents, centsFromA440 (hz), 0.5 + 0.05) << what << ", reading " << readings;
                expectLinesAgree (rig.panel, what);

                // Not even the median's other values come from a window across a break.
                for (const auto estimate : Access::recentPitches (rig.panel))
                    EXPECT_NEAR (1200.0 * std::log2 (estimate / hz), 0.0, 0.5) << what << ", reading " << readings;
            };

            // The note already sounds when the tuner opens.
            rig.play (hz, 0.5, [] {});
            rig.open();
            rig.play (hz, 1.0, check);
            GetParam().between (rig, hz);
            rig.play (hz, 1.5, check);

            EXPECT_GE (readings, 30) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Tuning, TunerOnASteadyNote,
    ::testing::Values (
        SteadyNoteCase { "PlayedOn", [] (TunerRig&, double) {} },
        // The ring keeps what it held when the tuner closed; the tone went on unheard.
        SteadyNoteCase { "ClosedAndOpenedAgain", [] (TunerRig& rig, double hz)
        {
            rig.close();
            rig.play (hz, 0.37, [] {});
            rig.open();
        } },
        // The device dropped a cycle, and the panel hears of it at its next tick, after more
        // audio came in.
        SteadyNoteCase { "AudioLostOnTheWay", [] (TunerRig& rig, double hz)
        {
            rig.lose (hz, 3 * blockSize);
            rig.deviceMissedACycle = true;
        } }),
    [] (const auto& info) { return std::string (info.param.name); });

// A string tuned up while the tuner watches: whatever the readings on the way, the cents line
// is that of the frequency shown above it, in every frame.
TEST (TunerLines, CentsLineIsTheCentsOfTheFrequencyLine)
{
    TunerRig rig (48000.0);
    int readings = 0;
    auto check = [&] { ++readings; expectLinesAgree (rig.panel, "reading " + juce::String (readings)); };

    rig.open();

    for (const auto hz : { 106.0, 107.5, 108.7, 109.4, 110.0, 110.6 })
        rig.play (hz, 0.4, check);

    EXPECT_GE (readings, 30);
}
