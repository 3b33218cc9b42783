/*
 * Paints the editor into images: writes pictures of several states and sizes for a person to look
 * at, and checks pixels whose colour follows from the layout. snapshotFolder and writePng store
 * each picture as a PNG in a "snapshots" folder beside the test executable, replacing any older
 * file of the same name. The pixel checks cover black side bands in a wider window, the footswitch
 * ring lit and bypassed, and a plate screw and knob marker found through DesignTransform, so they
 * must land correctly at each size.
 */
#include "tests/EditorFixture.h"

#include "editor/Palette.h"

namespace
{
using Access = VarnokAudioProcessorEditorTestAccess;

juce::File snapshotFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("snapshots");
}

void writePng (const juce::Image& image, const juce::String& name)
{
    auto folder = snapshotFolder();
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    // FileOutputStream writes onto the end of an existing file, so the old picture is removed
    // first.
    file.deleteFile();

    juce::FileOutputStream stream (file);
    // A failed ASSERT returns only from writePng; the test goes on to the next picture.
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, stream));
}

} // namespace

class EditorPainting : public EditorFixture {};

// Writes pictures of the window for a person to look at, in the test build's "snapshots" folder.
TEST_F (EditorPainting, SnapshotsOfTheWindowInSeveralStates)
{
    struct State
    {
        const char* name;
        std::function<void()> apply;
    };

    const State states[] {
        { "editor-default", [] {} },
        { "editor-bypassed", [this] { setParameter ("bypass", 1.0f); } },
        { "editor-limiting", [this] {
              processor.limiterMinGain = 0.5f;
              processor.inputPeak = 0.6f;
              processor.outputPeak = 1.2f;
              editor->timerCallback(); } },
        { "editor-every-effect-on", [this] {
              for (auto* id : { "chorusOn", "doublerOn", "reverbOn", "delayOn", "compOn", "cleanOn" })
                  setParameter (id, 1.0f);
              setParameter ("gain", 10.0f);
              setParameter ("volume", -40.0f);
              setParameter ("delayTime", 1500.0f);
              processor.inputPeak = 0.3f;
              processor.outputPeak = 0.05f;
              editor->timerCallback(); } },
    };

    for (const auto& state : states)
    {
        closeEditor();
        // Bypass is cleared before the new editor opens, so the bypassed state does not show in
        // later pictures.
        processor.valueTreeState.getParameter ("bypass")->setValueNotifyingHost (0.0f);
        editor = dynamic_cast<VarnokAudioProcessorEditor*> (processor.createEditorIfNeeded());
        state.apply();

        const auto image = snapshot();
        // A new editor opens at 1070 × 859.
        EXPECT_EQ (image.getWidth(), 1070);
        EXPECT_EQ (image.getHeight(), 859);
        writePng (image, state.name);
    }

    // Both ends of the size range, and a window of another shape (black bands left and right).
    editor->setSize (800, 643);
    writePng (snapshot(), "editor-smallest");
    editor->setSize (2048, 1646);
    writePng (snapshot(), "editor-largest");
    editor->setSize (1600, 1000);
    // 1600 × 1000 is wider than the design's 1070:859 shape, so the picture scales to about 1246
    // wide and is centred between black bands about 177 pixels wide; x = 100 and x = 1500 both
    // fall in them.
    const auto wide = snapshot();
    writePng (wide, "editor-wide");
    EXPECT_EQ (wide.getPixelAt (100, 500), juce::Colours::black);
    EXPECT_EQ (wide.getPixelAt (1500, 500), juce::Colours::black);
}

TEST_F (EditorPainting, FootswitchRingGlowsWhenActiveAndDarkensWhenBypassed)
{
    editor->setSize (2048, 1646);
    const auto centre = Access::footswitch (*editor).getBounds().getCentre();
    // At the largest size, 61 pixels left of the centre lies on the ring and 6 further out in its
    // glow.
    const juce::Point<int> onRing (centre.x - 61, centre.y), inGlow (centre.x - 61 - 6, centre.y);

    const auto active = snapshot();
    EXPECT_TRUE (colourIs (active.getPixelAt (onRing.x, onRing.y), Palette::ledLit, 40));

    setParameter ("bypass", 1.0f);
    EXPECT_TRUE (Access::footswitch (*editor).getToggleState());
    const auto bypassed = snapshot();

    // The lit ring gives way to a thin dark one, and the glow around it goes out.
    const auto ring = bypassed.getPixelAt (onRing.x, onRing.y);
    // The bypassed ring must be under half as bright as the lit one.
    EXPECT_LT (ring.getBrightness(), 0.5f * active.getPixelAt (onRing.x, onRing.y).getBrightness());
    EXPECT_LT (bypassed.getPixelAt (inGlow.x, inGlow.y).getRed(), active.getPixelAt (inGlow.x, inGlow.y).getRed() - 20);
}

TEST_F (EditorPainting, PlatesAndMarkersScaleWithTheWindow)
{
    // A plate's top-left screw sits 18 design units in from its corner at every size.
    for (const auto& [w, h] : { std::pair<int, int> { 2048, 1646 }, { 1070, 859 } })
    {
        editor->setSize (w, h);
        const auto t = DesignTransform::forSize (w, h);
        const auto image = snapshot();
        SCOPED_TRACE (w);

        // A point 4 design units up and left of the screw's centre, mapped through the transform
        // so the same spot is sampled at both sizes.
        const auto screw = t.designToScreenFloat (1054.0f + 18.0f - 4.0f, 140.0f + 18.0f - 4.0f).toInt();
        EXPECT_GT (image.getPixelAt (screw.x, screw.y).getBrightness(), 0.35f);

        // The marker above the first chorus knob, in the grey of the texts.
        const auto& knob = Access::effectKnob (*editor, 0);
        // The marker's tip sits 8 design units above the knob's top edge, scaled to screen pixels.
        const auto tip = juce::Point<int> (knob.getBounds().getCentreX(), knob.getY() - juce::roundToInt (8.0f * t.scale));
        EXPECT_TRUE (colourIs (image.getPixelAt (tip.x, tip.y), Palette::textGrey, 40));
    }
}
