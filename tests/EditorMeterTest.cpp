/*
 * Tests the level meter's bar drawing, its per-step decay and when it repaints, then the editor's
 * timer tick that drains the processor's published peaks and drives the limit light. A
 * RepaintCounter installed as a component's cached image counts whole-surface invalidations, so a
 * test can assert how many full repaints a run of ticks caused. meterPixel renders a meter and
 * reads one pixel on its middle row. Editor tests call timerCallback directly rather than waiting
 * for the timer, so every tick happens exactly when the test says.
 */
#include "tests/EditorFixture.h"

#include "editor/Palette.h"

#include <limits>

namespace
{
using Access = VarnokAudioProcessorEditorTestAccess;

// Counts what reaches the editor's own surface: full repaints and repaints of parts of it.
struct RepaintCounter : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // Only whole-surface invalidations are counted; a child meter repainting its own area reaches
    // the editor as a partial invalidate and leaves the count alone.
    bool invalidateAll() override { ++fullRepaints; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    int fullRepaints = 0;
};

juce::Colour meterPixel (LevelMeter& meter, int x)
{
    // Renders the meter, children included, at scale 1, so x is a pixel column measured from the
    // meter's left edge.
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    return image.getPixelAt (x, image.getHeight() / 2);
}
} // namespace

TEST (LevelMeter, BarLengthAndColourFollowTheLevelInDecibels)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto background = juce::Colour (0xff0a0808);
    const auto orange = juce::Colour (0xffe0902a);
    const auto green = juce::Colour (0xff5fa046);

    struct Case
    {
        float level;
        // Fraction of the 200-pixel inner width, (dB + 60) / 60: level 0.5 is -6.02 dB, giving
        // 53.98 / 60 ≈ 0.90.
        float expectedFraction; // of the inner width
        juce::Colour colour;
    };

    // Zero, NaN and levels at -60 dB draw no bar; levels of 1 and above fill it.
    const Case cases[] {
        { 0.0f,   0.0f,                    background },
        { 0.001f, 0.0f,                    background },       // -60 dB: empty
        { nan,    0.0f,                    background },
        { 0.2f,   (-13.979f + 60.0f) / 60.0f, green },
        { 0.5f,   (-6.0206f + 60.0f) / 60.0f, orange },
        { 0.8f,   (-1.9382f + 60.0f) / 60.0f, Palette::accentRed },
        { 1.0f,   1.0f,                    Palette::accentRed },
        { 4.0f,   1.0f,                    Palette::accentRed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        LevelMeter meter;
        meter.setSize (202, 14);
        meter.setLevel (c.level);

        // Column where the bar stops, given the 1-pixel left border this formula assumes: level
        // 0.5 gives 1 + 200 × 0.8997 ≈ 180.9.
        const auto barEnd = 1.0f + 200.0f * c.expectedFraction;

        if (c.expectedFraction > 0.0f)
            EXPECT_TRUE (colourIs (meterPixel (meter, 3), c.colour));

        // Each check samples 3 pixels away from the bar's end to stay clear of its edge, and runs
        // only when that point lies inside the inner area; a full bar (barEnd 201) skips the
        // background check, an empty one (barEnd 1) the bar check.
        if (barEnd + 3.0f < 200.0f)
            EXPECT_TRUE (colourIs (meterPixel (meter, static_cast<int> (barEnd + 3.0f)), background));

        if (barEnd > 6.0f)
            EXPECT_TRUE (colourIs (meterPixel (meter, static_cast<int> (barEnd - 3.0f)), c.colour));
    }

    // Narrower than its border: a bar of no width, and nothing goes wrong.
    LevelMeter narrow;
    // Width 1 leaves no inner area, so even full scale must draw only background, checked with a
    // wider colour tolerance.
    narrow.setSize (1, 10);
    narrow.setLevel (1.0f);
    EXPECT_TRUE (colourIs (meterPixel (narrow, 0), background, 40));
}

TEST (LevelMeter, FallsByAFixedFactorPerStepAndJumpsToHigherPeaks)
{
    LevelMeter meter;
    meter.setLevel (1.0f);
    EXPECT_EQ (meter.getLevel(), 1.0f);

    meter.setLevel (0.0f);
    // A level not above the shown one does not replace it: the shown level is multiplied by 0.85
    // instead.
    EXPECT_EQ (meter.getLevel(), 0.85f);
    meter.setLevel (0.1f);
    EXPECT_EQ (meter.getLevel(), 0.85f * 0.85f);

    // 0.9 is above the decayed 0.7225, so it replaces it at once.
    meter.setLevel (0.9f);
    EXPECT_EQ (meter.getLevel(), 0.9f);

    // A level of 1 reaches the -60 dB floor after 43 steps (about 1.4 s).
    meter.setLevel (1.0f);
    int steps = 0;

    while (meter.getLevel() > 0.001f)
    {
        meter.setLevel (0.0f);
        ++steps;
    }

    // 0.85^42 ≈ 0.00108 is still above the floor and 0.85^43 ≈ 0.00092 is not, so the loop stops
    // at 43.
    EXPECT_EQ (steps, 43);

    // A peak that is not a number shows for one step; the next peak replaces it.
    meter.setLevel (std::numeric_limits<float>::quiet_NaN());
    meter.setLevel (0.25f);
    EXPECT_EQ (meter.getLevel(), 0.25f);
}

// Two meters tick 30 times a second in every open window: at rest they must not repaint.
TEST (LevelMeter, RepaintsOnlyWhileTheBarMoves)
{
    LevelMeter meter;
    meter.setSize (202, 14);
    meter.setVisible (true);
    // The meter takes ownership of the counter; installing it already invalidates once, so the
    // count starts from zero after that.
    auto* counter = new RepaintCounter();
    meter.setCachedComponentImage (counter);
    counter->fullRepaints = 0;

    meter.setLevel (1.0f);
    EXPECT_EQ (counter->fullRepaints, 1);

    // Each step down to the -60 dB floor moves the bar; below it nothing changes.
    for (int step = 0; step < 200; ++step)
        meter.setLevel (0.0f);

    // Each of the 43 decay steps moves the bar; once at the floor the remaining 157 steps add
    // nothing.
    EXPECT_EQ (counter->fullRepaints, 1 + 43);

    // A steady peak holds the bar still.
    for (int step = 0; step < 5; ++step)
        meter.setLevel (0.5f);

    // The first 0.5 jumps the bar; the four repeats of the same peak must not repaint.
    EXPECT_EQ (counter->fullRepaints, 1 + 43 + 1);

    meter.setCachedComponentImage (nullptr);
}

class EditorMeters : public EditorFixture {};

TEST_F (EditorMeters, EachTickTakesAndResetsThePublishedValues)
{
    processor.inputPeak = 0.5f;
    processor.outputPeak = 1.0f;
    processor.limiterMinGain = 0.95f;

    // One tick copies each published peak into its meter and resets the processor's values, peaks
    // to 0 and the minimum limiter gain to 1.
    editor->timerCallback();

    EXPECT_EQ (Access::inputMeter (*editor).getLevel(), 0.5f);
    EXPECT_EQ (Access::outputMeter (*editor).getLevel(), 1.0f);
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);
    EXPECT_EQ (processor.limiterMinGain.load(), 1.0f);

    editor->timerCallback();
    // Nothing new was published, so both meters decay by 0.85.
    EXPECT_EQ (Access::inputMeter (*editor).getLevel(), 0.5f * 0.85f);
    EXPECT_EQ (Access::outputMeter (*editor).getLevel(), 0.85f);

    processor.inputPeak = 0.7f;
    editor->timerCallback();
    EXPECT_EQ (Access::inputMeter (*editor).getLevel(), 0.7f);
}

TEST_F (EditorMeters, LimitLightsBelowTheThresholdOnly)
{
    // The light turns on strictly below a threshold lying between 0.8909 and 0.891.
    const std::pair<float, bool> cases[] { { 1.0f, false }, { 0.891f, false }, { 0.8909f, true }, { 0.2f, true } };

    for (const auto& [gain, lit] : cases)
    {
        SCOPED_TRACE (gain);
        // A fresh editor per case, so a light held from the previous case cannot carry over.
        closeEditor();
        editor = dynamic_cast<VarnokAudioProcessorEditor*> (processor.createEditorIfNeeded());

        processor.limiterMinGain = gain;
        editor->timerCallback();
        EXPECT_EQ (Access::limitLit (*editor), lit);
    }
}

TEST_F (EditorMeters, LimitHoldsFifteenTicksWithExactlyTwoFullRepaints)
{
    editor->setVisible (true);
    auto* counter = new RepaintCounter();
    editor->setCachedComponentImage (counter);
    counter->fullRepaints = 0; // installing it repaints once

    processor.limiterMinGain = 0.5f;

    // Only tick 1 sees 0.5, since each tick resets the gain to 1; the light stays on through tick
    // 15 and goes out on tick 16.
    for (int tick = 1; tick <= 15; ++tick)
    {
        processor.inputPeak = 0.3f;   // meters repaint only themselves
        editor->timerCallback();
        EXPECT_TRUE (Access::limitLit (*editor)) << "tick " << tick;
    }

    editor->timerCallback();
    EXPECT_FALSE (Access::limitLit (*editor));
    // One full repaint on lighting and one on going dark; the 15 ticks in between repaint only the
    // meters.
    EXPECT_EQ (counter->fullRepaints, 2);

    for (int tick = 0; tick < 5; ++tick)
        editor->timerCallback();

    EXPECT_EQ (counter->fullRepaints, 2);

    // A new low gain while lit restarts the hold.
    processor.limiterMinGain = 0.5f;
    editor->timerCallback();

    for (int tick = 0; tick < 10; ++tick)
        editor->timerCallback();

    processor.limiterMinGain = 0.8f;
    // 0.8 is below the threshold, so the hold restarts here: this tick plus 14 more stay lit, and
    // the 15th after it goes dark.
    editor->timerCallback();

    for (int tick = 0; tick < 14; ++tick)
    {
        editor->timerCallback();
        EXPECT_TRUE (Access::limitLit (*editor)) << "tick " << tick;
    }

    editor->timerCallback();
    EXPECT_FALSE (Access::limitLit (*editor));
    // Lighting at 0.5 and going dark add two; the restart at 0.8 while already lit adds none.
    EXPECT_EQ (counter->fullRepaints, 4);

    editor->setCachedComponentImage (nullptr);
}

TEST_F (EditorMeters, TheLimitLightAndMetersShowInTheWindow)
{
    editor->setSize (2048, 1646);
    // At 2048 × 1646 this point is the limit light's centre; the fixed rows used further down fall
    // on the two meter bars.
    const juce::Point<int> light (1684, 1306);

    auto image = snapshot();
    EXPECT_TRUE (colourIs (image.getPixelAt (light.x, light.y), Palette::ledUnlit));
    const auto unlitSurround = image.getPixelAt (light.x - 14, light.y);

    processor.limiterMinGain = 0.5f;
    processor.inputPeak = 1.0f;
    processor.outputPeak = 0.2f;
    editor->timerCallback();

    image = snapshot();
    EXPECT_TRUE (colourIs (image.getPixelAt (light.x, light.y), Palette::ledLit));
    // 14 pixels left of the light the surround grows redder, showing the glow.
    EXPECT_GT (image.getPixelAt (light.x - 14, light.y).getRed(), unlitSurround.getRed() + 40); // the glow
    // Input level 1.0 gives a red bar, sampled 280 pixels right of the light's column.
    EXPECT_TRUE (colourIs (image.getPixelAt (1684 + 280, 1193), Palette::accentRed));
    // Output level 0.2 (about -14 dB) gives a green bar.
    EXPECT_TRUE (colourIs (image.getPixelAt (1684 + 20, 1263), juce::Colour (0xff5fa046)));
}
