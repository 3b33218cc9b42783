/*
 * Tests the four tone bands. One test measures sine amplitudes through the clean channel, and the
 * other reads each band's filter coefficients through the test access. cleanResponse builds a
 * fresh processor for each call, so every measurement starts from factory state plus the knobs it
 * is given.
 */
#include <gtest/gtest.h>

#include "tests/AmpTestSupport.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

using namespace amptest;
using Access = VarnokAudioProcessorTestAccess;

namespace
{
constexpr double rate = 48000.0;

// Output amplitude at hz through the clean channel (linear at this level), tone as set.
double cleanResponse (const std::vector<std::pair<const char*, float>>& knobs, double hz)
{
    VarnokAudioProcessor p;
    setPlainAmp (p);
    set (p, "cleanOn", 1.0f);

    for (const auto& [id, value] : knobs)
        set (p, id, value);

    prepare (p, rate, 512);
    const auto n = static_cast<int> (rate);
    const auto out = run (p, sine (rate, n, hz, 0.01f), 512);
    const auto period = rate / hz;
    // The window spans the whole periods that fit in 0.2 s, taken at the end of the one-second
    // run. For example, at 700 Hz a period is 68.57 samples and 140 periods give 9600 samples.
    const auto window = static_cast<int> (std::round (period * std::floor (0.2 * rate / period)));
    return amplitudeAt (out, 0, rate, hz, n - window, window);
}
} // namespace

TEST (ToneStack, EachBandReachesItsRangeAtTheEndsOfItsKnob)
{
    struct Case { const char* id; double hz; float rangeDb; double tolerance; };
    const Case cases[] = {
        { "bass", 30.0, 12.0f, 0.2 },       // low shelf at 120 Hz, measured deep in the shelf
        { "mid", 700.0, 12.0f, 0.1 },       // peak at its centre
        { "treble", 12000.0, 12.0f, 0.2 },  // high shelf at 2800 Hz
        { "presence", 4500.0, 10.0f, 0.1 },
    };

    for (const auto& c : cases)
    {
        // The reference with every knob at its default. Dividing by it cancels the channel's own
        // gain.
        const auto flat = cleanResponse ({}, c.hz);

        for (const auto knob : { 0.0f, 10.0f })
        {
            SCOPED_TRACE (testing::Message() << c.id << " at " << knob);
            // Knob 0 gives -rangeDb and knob 10 gives +rangeDb. For example, presence at 0 is
            // expected at -10 dB.
            const auto expectedDb = (knob - 5.0f) / 5.0f * c.rangeDb;
            EXPECT_NEAR (toDb (cleanResponse ({ { c.id, knob } }, c.hz) / flat), expectedDb, c.tolerance);
        }
    }
}

TEST (ToneStack, CentredKnobsAreFlatAndOneKnobRedesignsOnlyItsBand)
{
    VarnokAudioProcessor p;
    set (p, "bass", 2.0f);
    prepare (p, rate, 256);

    // Knobs away from the middle are designed by preparation already.
    EXPECT_NEAR (toDb (Access::toneFilter (p, 0).coefficients->getMagnitudeForFrequency (30.0, rate)), -7.2, 0.15);

    set (p, "bass", 5.0f);
    // The change to 5 takes effect only once a block is processed.
    run (p, sine (rate, 256, 440.0, 0.1f), 256);

    for (int band = 0; band < 4; ++band)
        for (const auto hz : { 20.0, 120.0, 700.0, 2800.0, 4500.0, 10000.0, 20000.0 })
            EXPECT_NEAR (Access::toneFilter (p, band).coefficients->getMagnitudeForFrequency (hz, rate), 1.0, 1.0e-5)
                << "band " << band << " at " << hz << " Hz";

    std::vector<juce::dsp::IIR::Coefficients<float>*> objects;
    std::vector<juce::Array<float>> values;

    for (int band = 0; band < 4; ++band)
    {
        objects.push_back (Access::toneFilter (p, band).coefficients.get());
        values.push_back (Access::toneFilter (p, band).coefficients->coefficients);
    }

    set (p, "treble", 8.0f);
    run (p, sine (rate, 256, 440.0, 0.1f), 256);

    for (int band = 0; band < 4; ++band)
    {
        SCOPED_TRACE (band);
        EXPECT_EQ (Access::toneFilter (p, band).coefficients.get(), objects[(size_t) band]) << "rewritten in place";
        // Only band 2, treble, gets new values. Its coefficient object stays the same, so it was
        // rewritten in place.
        EXPECT_EQ (Access::toneFilter (p, band).coefficients->coefficients == values[(size_t) band], band != 2);
    }

    // A treble knob of 8 gives (8 - 5) / 5 * 12 = +7.2 dB.
    EXPECT_NEAR (toDb (Access::toneFilter (p, 2).coefficients->getMagnitudeForFrequency (15000.0, rate)), 7.2, 0.15);
}
