/*
 * Checks the processor's parameters against the expectedParameters table: the order, ID, name,
 * flags, range, type and default of each. It also checks the host text shown after setting a
 * value, the skew of three ranges, and the cabinet names with the rule that picks the active
 * cabinet. Values are set through their normalised form, as a host would set them.
 */
#include <gtest/gtest.h>

#include "processor/VarnokAudioProcessor.h"
#include "tests/ExpectedParameters.h"

namespace
{
class ParameterLayoutTest : public ::testing::Test
{
protected:
    VarnokAudioProcessor processor;
};
} // namespace

TEST_F (ParameterLayoutTest, LayoutMatchesTheTableInHostOrder)
{
    const auto& parameters = processor.getParameters();
    // Fails before the loop if the counts differ, so the table is never indexed past its end.
    ASSERT_EQ (parameters.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = expectedParameters[i];
        SCOPED_TRACE (row.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        // An ASSERT inside the loop ends the whole test at the first parameter that is not ranged.
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_TRUE (ranged->getLabel().isEmpty());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // Each row's kind must match the concrete JUCE parameter class.
        switch (row.kind)
        {
            case ExpectedParameter::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr); break;
            case ExpectedParameter::choice:   EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (ranged), nullptr); break;
            case ExpectedParameter::boolean:  EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
        }

        // Default, as the raw value the audio path reads and as the host's text.
        EXPECT_FLOAT_EQ (processor.valueTreeState.getRawParameterValue (row.id)->load(), row.defaultValue);
        // The default is held in normalised form, so converting it back must give the table's
        // value in the parameter's own units.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        EXPECT_EQ (ranged->getCurrentValueAsText(), juce::String (row.defaultText));
    }
}

TEST_F (ParameterLayoutTest, HostTextFollowsTheInterval)
{
    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "gate", -55.26f, "-55.3" },      // snapped to 0.1 dB
        { "delayTime", 623.6f, "624" },    // whole milliseconds
        { "chorusRate", 0.444f, "0.44" },
        { "gain", 7.456f, "7.46" },
        { "cabModel", 9.0f, "4x12 '80s Rock" },
        { "cabModel", 11.0f, "External IR" },
        { "input", 1.0f, "Input 2" },
        { "chorusOn", 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        auto* parameter = processor.valueTreeState.getParameter (c.id);
        // Sets the real value through its normalised form. The text then shows the value rounded
        // to the parameter's interval, or the item name for choices and booleans.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.value));
        EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String (c.text));
    }
}

TEST_F (ParameterLayoutTest, SkewGivesTheLowerRangeMoreTravel)
{
    for (const auto* id : { "chorusRate", "compAttack", "delayTime" })
    {
        SCOPED_TRACE (id);
        const auto& range = processor.valueTreeState.getParameter (id)->getNormalisableRange();
        const auto middle = (range.start + range.end) * 0.5f;
        // If the midpoint of the values maps above 0.65, the lower half of the range takes more
        // than 65% of the control's travel.
        EXPECT_GT (range.convertTo0to1 (middle), 0.65f);
    }
}

TEST (CabinetList, NamesAndActiveIndex)
{
    const auto names = VarnokAudioProcessor::getCabNames();
    ASSERT_EQ (names.size(), 12);
    EXPECT_EQ (names[0], "4x12 Modern");
    EXPECT_EQ (names[7], "2x12 Crystal");
    EXPECT_EQ (names[9], "4x12 '80s Rock");
    EXPECT_EQ (names[VarnokAudioProcessor::externalIrIndex], "External IR");

    VarnokAudioProcessor processor;
    auto setRaw = [&processor] (const char* id, float value)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    struct Case { float cleanOn, cabModel, cleanCabModel; int expected; };
    const Case cases[] = {
        { 0, 0, 7, 0 },    // defaults: the drive cabinet
        { 0, 3, 5, 3 },    // clean off: follows "cabModel" whatever the clean cabinet is
        { 1, 3, 5, 5 },    // clean on: follows "cleanCabModel"
        { 0, 11, 2, 11 },  // "External IR"
        { 1, 0, 11, 11 },
    };

    // The cases share one processor, but each sets all three parameters, so no case depends on the
    // one before.
    for (const auto& c : cases)
    {
        setRaw ("cleanOn", c.cleanOn);
        setRaw ("cabModel", c.cabModel);
        setRaw ("cleanCabModel", c.cleanCabModel);
        // With cleanOn off, the active index is cabModel's value; with it on, it is
        // cleanCabModel's. Index 11, External IR, is picked the same way.
        EXPECT_EQ (processor.getActiveCabIndex(), c.expected);
    }
}
