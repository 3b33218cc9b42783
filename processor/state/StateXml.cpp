#include "processor/state/StateXml.h"

#include <cmath>

namespace
{
const juce::Identifier stateType ("PARAMETERS");
const juce::Identifier parameterType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
const juce::Identifier irPathProperty ("irPath");
const juce::Identifier tunerRefProperty ("tunerRef");
} // namespace

bool StateXml::isStateRoot (const juce::XmlElement& xml)
{
    return xml.getTagName().equalsIgnoreCase (stateType.toString());
}

juce::ValueTree StateXml::settledState (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters)
{
    auto state = knownStateFromXml (xml, parameters);
    settleParameterValues (state, parameters);
    return state;
}

void StateXml::setIrPath (juce::ValueTree& state, const juce::File& path)
{
    state.setProperty (irPathProperty, path.getFullPathName(), nullptr);
}

juce::String StateXml::getIrPath (const juce::ValueTree& state)
{
    return state.getProperty (irPathProperty).toString();
}

void StateXml::setTunerReference (juce::ValueTree& state, float hz)
{
    state.setProperty (tunerRefProperty, static_cast<double> (hz), nullptr);
}

float StateXml::getTunerReference (const juce::ValueTree& state)
{
    const auto tunerRef = static_cast<double> (state.getProperty (tunerRefProperty, 440.0));
    const auto pitch = std::isfinite (tunerRef) ? static_cast<float> (tunerRef) : 440.0f;

    return pitch < 430.0f ? 430.0f : juce::jmin (pitch, 450.0f);
}

// The state as the plug-in knows it: the root's own two attributes and one entry per parameter.
// A damaged state may name a parameter many times; the framework, reading the entries in turn,
// would apply each and keep them all, so the last one is taken. Unknown ids and other children
// would otherwise be saved again and again.
juce::ValueTree StateXml::knownStateFromXml (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree tree (stateType);

    for (const auto& name : { irPathProperty, tunerRefProperty })
        if (xml.hasAttribute (name.toString()))
            tree.setProperty (name, xml.getStringAttribute (name.toString()), nullptr);

    for (int i = xml.getNumChildElements(); --i >= 0;)
    {
        const auto* child = xml.getChildElement (i);
        const auto id = child->getStringAttribute (idProperty);

        if (child->isTextElement() || parameters.getParameter (id) == nullptr
            || tree.getChildWithProperty (idProperty, id).isValid())
            continue;

        juce::ValueTree entry (parameterType);
        entry.setProperty (idProperty, id, nullptr);

        if (child->hasAttribute (valueProperty.toString()))
            entry.setProperty (valueProperty, child->getStringAttribute (valueProperty), nullptr);

        tree.addChild (entry, 0, nullptr);
    }

    return tree;
}

// Gives every parameter the value it is to have before the tree reaches the framework:
// - a "value" that does not read as a finite number (or none) is the default: a non-finite raw
//   value would poison the chain;
// - one outside the range is limited here, as the framework would, minus its assertion;
// - a parameter that the state does not name keeps its value; the framework would give the
//   child it appends the default instead.
void StateXml::settleParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    juce::StringArray named;

    for (auto child : state)
    {
        const auto id = child.getProperty (idProperty).toString();
        auto* parameter = parameters.getParameter (id);

        if (parameter == nullptr)
            continue;

        named.add (id);
        const auto& range = parameter->getNormalisableRange();
        const auto value = static_cast<double> (child.getProperty (valueProperty, std::nan ("")));

        if (! std::isfinite (value))
            child.setProperty (valueProperty, range.convertFrom0to1 (parameter->getDefaultValue()), nullptr);
        else if (value < range.start || value > range.end)
            child.setProperty (valueProperty, juce::jlimit<double> (range.start, range.end, value), nullptr);
    }

    for (auto* parameter : parameters.processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (named.contains (ranged->paramID))
                continue;

            juce::ValueTree child (parameterType);
            child.setProperty (idProperty, ranged->paramID, nullptr);
            child.setProperty (valueProperty, parameters.getRawParameterValue (ranged->paramID)->load(), nullptr);
            state.appendChild (child, nullptr);
        }
    }
}
