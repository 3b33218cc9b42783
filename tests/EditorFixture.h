#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "editor/VarnokAudioProcessorEditor.h"
#include "tests/TestHome.h"
#include "tests/VarnokAudioProcessorEditorTestAccess.h"

// A processor with its editor open, as a host makes it; the editor is closed the way a host
// closes it.
class EditorFixture : public ::testing::Test
{
protected:
    using Access = VarnokAudioProcessorEditorTestAccess;

    // prepareHome runs in the fresh home before the processor exists, for the files that the
    // processor reads when it is made (user presets, startup settings).
    explicit EditorFixture (const std::function<bool()>& prepareHome = [] { return true; })
        : homePrepared (prepareHome())
    {
        EXPECT_TRUE (homePrepared);
        editor = dynamic_cast<VarnokAudioProcessorEditor*> (processor.createEditorIfNeeded());
    }

    ~EditorFixture() override
    {
        closeEditor();
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            processor.editorBeingDeleted (editor);
            delete editor;
            editor = nullptr;
        }
    }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        return *processor.valueTreeState.getParameter (id);
    }

    float rawValue (const char* id)
    {
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }

    void setParameter (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    ScopedTestHome home;
    const bool homePrepared;
    VarnokAudioProcessor processor;
    VarnokAudioProcessorEditor* editor = nullptr;
};

// A mouse event at a point of a component, as the framework would deliver it.
inline juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position, int numberOfClicks = 1,
                                        juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, numberOfClicks, false };
}

// Colour distance that tolerates anti-aliasing and rounding of blended pixels.
inline bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

inline ::testing::AssertionResult colourIs (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    if (closeTo (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}
