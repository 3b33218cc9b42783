#pragma once

#include <gtest/gtest.h>

#include <map>

#include "processor/VarnokAudioProcessor.h"
#include "tests/ExpectedParameters.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

// What a saved setting holds: every parameter's raw value, the impulse-response path and the
// tuner pitch. Compared whole, so a test names every value that went astray.
struct Settings
{
    std::map<juce::String, float> raw;
    juce::String irPath;
    float tunerRef = 0.0f;

    static Settings of (const VarnokAudioProcessor& processor)
    {
        Settings s;

        for (const auto& row : expectedParameters)
            s.raw[row.id] = processor.valueTreeState.getRawParameterValue (row.id)->load();

        s.irPath = VarnokAudioProcessorTestAccess::externalIrPath (processor).getFullPathName();
        s.tunerRef = processor.tunerReferenceHz.load();
        return s;
    }

    static Settings factory()
    {
        Settings s;

        for (const auto& row : expectedParameters)
            s.raw[row.id] = row.defaultValue;

        s.tunerRef = 440.0f;
        return s;
    }
};

inline void expectSameSettings (const Settings& actual, const Settings& expected)
{
    for (const auto& [id, value] : expected.raw)
        EXPECT_FLOAT_EQ (actual.raw.at (id), value) << id;

    EXPECT_EQ (actual.irPath, expected.irPath);
    EXPECT_FLOAT_EQ (actual.tunerRef, expected.tunerRef);
}

inline juce::RangedAudioParameter& parameterOf (VarnokAudioProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

inline void setRaw (VarnokAudioProcessor& processor, const juce::String& id, float value)
{
    auto& parameter = parameterOf (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// Puts every parameter at a legal value away from its default (at `proportion` of its range, or
// at the other end when that is the default), and sets an impulse-response path and a pitch.
inline void moveEverySettingOffDefault (VarnokAudioProcessor& processor, float proportion = 0.37f,
                                        const juce::File& irPath = juce::File (juce::String::fromUTF8 ("/tmp/Quellar IRs/cab \xc3\xa9t\xc3\xa9.wav")),
                                        float tunerRef = 443.5f)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);

        const auto& range = ranged->getNormalisableRange();
        auto target = range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (proportion)));

        if (std::abs (target - ranged->getDefaultValue()) < 1.0e-3f)
            target = ranged->getDefaultValue() < 0.5f ? 1.0f : 0.0f;

        ranged->setValueNotifyingHost (target);
    }

    VarnokAudioProcessorTestAccess::setExternalIrPath (processor, irPath);
    processor.tunerReferenceHz = tunerRef;
}
