#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The processor's saved state as XML: the parameter tree with the external response's path and
// the tuner's reference pitch on its root, and the checks that turn any XML into a state fit to
// replace the parameters with.
class StateXml
{
public:
    // Any case of the root is accepted; hasTagName would assert on a match in another case.
    static bool isStateRoot (const juce::XmlElement& xml);

    // What xml holds that the parameters know, every parameter given the value it is to have.
    static juce::ValueTree settledState (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters);

    static void setIrPath (juce::ValueTree& state, const juce::File& path);
    static juce::String getIrPath (const juce::ValueTree& state);

    static void setTunerReference (juce::ValueTree& state, float hz);
    // The saved pitch within the tuner's range, or 440 Hz for none or a non-finite one.
    static float getTunerReference (const juce::ValueTree& state);

private:
    static juce::ValueTree knownStateFromXml (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters);
    static void settleParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters);
};
