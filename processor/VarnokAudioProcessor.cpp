#include "processor/VarnokAudioProcessor.h"

#include "editor/VarnokAudioProcessorEditor.h"
#include "processor/state/StateTextReader.h"

#include <cmath>
#include <iterator>

//==============================================================================
// Construction and lifecycle

VarnokAudioProcessor::VarnokAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "PARAMETERS", createParameterLayout()),
      chain (SignalChain::Parameters::fromIds ([this] (const char* id) { return valueTreeState.getRawParameterValue (id); }))
{
    // The oversampler's latency is fixed by its design. Reporting it before any host asks
    // spares the activation a latency-change notice, which a plug-in's own message thread on
    // Linux would send from the wrong thread.
    setLatencySamples (chain.getLatencySamples());

    inputValue         = valueTreeState.getRawParameterValue ("input");
    cabModelValue      = valueTreeState.getRawParameterValue ("cabModel");
    cleanCabModelValue = valueTreeState.getRawParameterValue ("cleanCabModel");
    cleanOnValue       = valueTreeState.getRawParameterValue ("cleanOn");

    rescanPresets();
    presetLibrary.applyStartupSettings();

    // The active cabinet's response, for the first preparation to build an engine from before the
    // first tick; the fallback filters play until it arrives.
    cabinetLoader.preload (getActiveCabIndex());
    startTimer (100);
}

VarnokAudioProcessor::~VarnokAudioProcessor()
{
    stopTimer();
}

const juce::String VarnokAudioProcessor::getName() const       { return "Quellar"; }
void VarnokAudioProcessor::releaseResources()                  {}
double VarnokAudioProcessor::getTailLengthSeconds() const      { return 0.0; }
bool VarnokAudioProcessor::acceptsMidi() const                 { return false; }
bool VarnokAudioProcessor::producesMidi() const                { return false; }
bool VarnokAudioProcessor::hasEditor() const                   { return true; }
int VarnokAudioProcessor::getNumPrograms()                     { return 1; }
int VarnokAudioProcessor::getCurrentProgram()                  { return 0; }
void VarnokAudioProcessor::setCurrentProgram (int)             {}
const juce::String VarnokAudioProcessor::getProgramName (int)  { return "Default"; }
void VarnokAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* VarnokAudioProcessor::createEditor()
{
    return new VarnokAudioProcessorEditor (*this);
}

bool VarnokAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainOutputChannelSet();
    const auto input  = layouts.inputBuses.isEmpty()  ? juce::AudioChannelSet() : layouts.getMainInputChannelSet();

    const auto outputOk = output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
    const auto inputOk  = input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo()
                          || input.size() == 0;

    return outputOk && inputOk;
}

//==============================================================================
// Parameter layout and cabinet list

juce::AudioProcessorValueTreeState::ParameterLayout VarnokAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const char* id, const char* name, float start, float end,
                               float interval, float skew, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                                 juce::NormalisableRange<float> (start, end, interval, skew),
                                                                 defaultValue));
    };

    auto addBool = [&layout] (const char* id, const char* name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
    };

    auto addChoice = [&layout] (const char* id, const char* name, const juce::StringArray& items, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, defaultIndex));
    };

    addChoice ("input", "Guitar input", { "Input 1", "Input 2" }, 0);
    addFloat ("gate", "Gate", -90.0f, -20.0f, 0.1f, 1.0f, -70.0f);
    addFloat ("gain", "Gain", 0.0f, 10.0f, 0.01f, 1.0f, 6.0f);
    addFloat ("bass", "Bass", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("mid", "Mid", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("treble", "Treble", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("presence", "Presence", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("volume", "Volume", -40.0f, 18.0f, 0.1f, 1.0f, 0.0f);
    addBool ("cab", "Cab sim", true);
    addChoice ("cabModel", "Cab model", getCabNames(), 0);
    addBool ("bypass", "Bypass", false);
    addBool ("chorusOn", "Chorus", false);
    addFloat ("chorusRate", "Chorus rate", 0.1f, 5.0f, 0.01f, 0.5f, 0.8f);
    addFloat ("chorusDepth", "Chorus depth", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("chorusMix", "Chorus level", 0.0f, 100.0f, 0.1f, 1.0f, 60.0f);
    addBool ("doublerOn", "Doubler", false);
    addFloat ("doublerWidth", "Doubler width", 0.0f, 100.0f, 0.1f, 1.0f, 85.0f);
    addBool ("compOn", "Comp / Sustain", false);
    addFloat ("compSustain", "Comp sustain", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("compAttack", "Comp attack", 1.0f, 50.0f, 0.1f, 0.5f, 8.0f);
    addFloat ("compLevel", "Comp level", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f);
    addFloat ("compBlend", "Comp blend", 0.0f, 100.0f, 0.1f, 1.0f, 75.0f);
    addBool ("cleanOn", "Clean", false);
    addFloat ("cleanLevel", "Clean volume", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f);
    addChoice ("cleanCabModel", "Clean cab", getCabNames(), 7);
    addBool ("reverbOn", "Reverb", false);
    addFloat ("reverbMix", "Reverb mix", 0.0f, 100.0f, 0.1f, 1.0f, 25.0f);
    addFloat ("reverbDecay", "Reverb decay", 0.0f, 10.0f, 0.01f, 1.0f, 4.0f);
    addBool ("delayOn", "Delay", false);
    addFloat ("delayMix", "Delay mix", 0.0f, 100.0f, 0.1f, 1.0f, 25.0f);
    addFloat ("delayTime", "Delay time", 60.0f, 1500.0f, 1.0f, 0.5f, 400.0f);
    addFloat ("delayFeedback", "Delay feedback", 0.0f, 90.0f, 0.1f, 1.0f, 35.0f);

    return layout;
}

juce::StringArray VarnokAudioProcessor::getCabNames()
{
    return { "4x12 Modern", "4x12 Modern Dark", "4x12 Heavy", "4x12 Vintage", "4x12 British",
             "2x12 Open Back", "1x12 Combo", "2x12 Crystal", "4x12 Oversized", "4x12 '80s Rock",
             "4x12 '80s Brown", "External IR" };
}

int VarnokAudioProcessor::getActiveCabIndex() const
{
    const auto raw = cleanOnValue->load() > 0.5f ? cleanCabModelValue->load() : cabModelValue->load();
    return juce::jlimit (0, externalIrIndex, static_cast<int> (raw));
}

//==============================================================================
// Preparation

void VarnokAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    chain.prepare (sampleRate, samplesPerBlock);

    const auto latency = chain.getLatencySamples();
    setLatencySamples (latency);
    hostBypassDelay.prepare (2, latency);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto cutoff = SignalChain::designFrequency (5000.0f, sampleRate);

    tunerLowPass1.coefficients = Coefficients::makeLowPass (sampleRate, cutoff, 0.54f);
    tunerLowPass2.coefficients = Coefficients::makeLowPass (sampleRate, cutoff, 1.31f);
    tunerLowPass1.reset();
    tunerLowPass2.reset();
    tunerDecimationCounter = 0;
    tunerFedLastBlock = false;
}

//==============================================================================
// Audio block and tuner feed

namespace
{
// The editor takes a published value by exchange with its reset value at any moment: a
// compare-and-exchange keeps a reset that falls between this read and this write.
void publishMaximum (std::atomic<float>& published, float value)
{
    auto current = published.load();

    while (value > current && ! published.compare_exchange_weak (current, value)) {}
}

void publishMinimum (std::atomic<float>& published, float value)
{
    auto current = published.load();

    while (value < current && ! published.compare_exchange_weak (current, value)) {}
}
} // namespace

void VarnokAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto maxBlock = chain.getMaxBlock();

    if (tunerActive.load() && numInputs >= 1)
        pushTunerSamples (buffer);
    else
        tunerFedLastBlock = false;

    for (int channel = 0; channel < numInputs; ++channel)
        hostBypassDelay.push (channel, buffer.getReadPointer (channel), numSamples);

    for (int start = 0; start < numSamples; start += maxBlock)
        processChunk (buffer, start, juce::jmin (numSamples - start, maxBlock), numInputs, numOutputs);

    if (tunerActive.load() && tunerMuteOutput.load())
        buffer.clear();
}

void VarnokAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                         int numInputs, int numOutputs)
{
    const auto meters = chain.processChunk (buffer, startSample, numSamples, numInputs, numOutputs, cabinetLoader.isReady());
    publishMaximum (inputPeak, meters.inputPeak);
    publishMaximum (outputPeak, meters.outputPeak);
    publishMinimum (limiterMinGain, meters.limiterMinGain);
}

void VarnokAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    tunerFedLastBlock = false;

    // The host compensates for the reported latency, so the bypassed signal must carry it too.
    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int channel = 0; channel < numInputs; ++channel)
        hostBypassDelay.process (channel, buffer.getWritePointer (channel), numSamples);

    for (int channel = numInputs; channel < numOutputs; ++channel)
    {
        if (numInputs == 1)
            buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (channel, 0, numSamples);
    }
}

void VarnokAudioProcessor::pushTunerSamples (const juce::AudioBuffer<float>& buffer)
{
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());

    if (numInputs < 1)
        return;

    const auto* input = buffer.getReadPointer (SignalChain::selectedInputChannel (inputValue, numInputs));
    auto written = tunerSamplesWritten.load();

    // What the ring held before the feed stopped is no part of the wave that follows: a new run
    // starts here, published before the samples that follow. No later than a marked gap's start.
    if (! tunerFedLastBlock)
        tunerRunStart.store (written);

    tunerFedLastBlock = true;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto x = SignalChain::sanitise (input[i]);
        const auto y = tunerLowPass2.processSample (tunerLowPass1.processSample (x));

        if (++tunerDecimationCounter >= 2)
        {
            tunerDecimationCounter = 0;
            tunerRing[written & (tunerRingSize - 1)] = y;
            ++written;
        }
    }

    tunerSamplesWritten.store (written);
}

int VarnokAudioProcessor::getTunerSamples (float* destination, int numSamples) const
{
    const auto n = juce::jmin (numSamples, tunerRingSize);

    if (n <= 0)
        return 0;

    // The run start is read after the count: a newer one can only shorten the run seen here.
    const auto written = tunerSamplesWritten.load();
    const auto runStart = tunerRunStart.load();

    for (int i = 0; i < n; ++i)
        destination[i] = tunerRing[(written - n + i) & (tunerRingSize - 1)];

    return static_cast<int> (juce::jlimit<juce::int64> (0, n, written - runStart));
}

// The gap lies somewhere before what has been written by now: the run starts again here, at once
// for the next copy, however late the gap was heard of. Only ever moved forward.
void VarnokAudioProcessor::markTunerInputGap()
{
    const auto written = tunerSamplesWritten.load();
    auto runStart = tunerRunStart.load();

    while (runStart < written && ! tunerRunStart.compare_exchange_weak (runStart, written))
    {
    }
}

//==============================================================================
// State XML and host state block

namespace
{
const juce::Identifier stateType ("PARAMETERS");
const juce::Identifier parameterType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
const juce::Identifier irPathProperty ("irPath");
const juce::Identifier tunerRefProperty ("tunerRef");

// Any case of the root is accepted; hasTagName would assert on a match in another case.
bool isStateRoot (const juce::XmlElement& xml)
{
    return xml.getTagName().equalsIgnoreCase (stateType.toString());
}

// The state as the plug-in knows it: the root's own two attributes and one entry per parameter.
// A damaged state may name a parameter many times; the framework, reading the entries in turn,
// would apply each and keep them all, so the last one is taken. Unknown ids and other children
// would otherwise be saved again and again.
juce::ValueTree knownStateFromXml (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters)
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
void settleParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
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
} // namespace

std::unique_ptr<juce::XmlElement> VarnokAudioProcessor::createStateXml()
{
    auto state = valueTreeState.copyState();

    if (! state.isValid())
        return {};

    // A relative path is never loaded; it goes back out as it came in (still in the tree), so a
    // save cannot turn it into an absolute one that would load next time.
    if (! cabinetLoader.isPathRelative())
        state.setProperty (irPathProperty, getExternalIrPath().getFullPathName(), nullptr);

    state.setProperty (tunerRefProperty, static_cast<double> (tunerReferenceHz.load()), nullptr);
    return state.createXml();
}

void VarnokAudioProcessor::applyStateXml (const juce::XmlElement& xml)
{
    if (! isStateRoot (xml))
        return;

    auto state = knownStateFromXml (xml, valueTreeState);
    settleParameterValues (state, valueTreeState);
    valueTreeState.replaceState (state);

    const auto irPath = state.getProperty (irPathProperty).toString();
    const auto tunerRef = static_cast<double> (state.getProperty (tunerRefProperty, 440.0));
    const auto pitch = std::isfinite (tunerRef) ? static_cast<float> (tunerRef) : 440.0f;

    tunerReferenceHz.store (pitch < 430.0f ? 430.0f : juce::jmin (pitch, 450.0f));
    cabinetLoader.restorePath (irPath);
}

void VarnokAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = createStateXml())
        copyXmlToBinary (*xml, destData);
}

void VarnokAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (wrapperType == wrapperType_Standalone)
        return;

    if (auto xml = StateTextReader::readHostBlock (data, sizeInBytes))
        applyStateXml (*xml);
}

void VarnokAudioProcessor::resetParametersToDefaults()
{
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

// A preset replaces the whole sound: what it does not name goes to its default. The guitar input
// belongs to the player's rig, not to the sound, and stays.
bool VarnokAudioProcessor::applyPresetXml (const juce::XmlElement& xml)
{
    if (! isStateRoot (xml))
        return false;

    auto& input = *valueTreeState.getParameter ("input");
    const auto heldInput = valueTreeState.getRawParameterValue ("input")->load();

    resetParametersToDefaults();
    applyStateXml (xml);
    input.setValueNotifyingHost (input.convertTo0to1 (heldInput));
    return true;
}

juce::File VarnokAudioProcessor::getExternalIrPath() const
{
    return cabinetLoader.getPath();
}

//==============================================================================
// Cabinet impulse-response switching

void VarnokAudioProcessor::timerCallback()
{
    cabinetLoader.update (getActiveCabIndex());
}

void VarnokAudioProcessor::setExternalIr (const juce::File& file)
{
    // A file that cannot serve as a cabinet is ignored, as a missing one, with its reason kept.
    if (! cabinetLoader.choose (file))
        return;

    auto* choice = valueTreeState.getParameter (cleanOnValue->load() > 0.5f ? "cleanCabModel" : "cabModel");
    choice->setValueNotifyingHost (choice->convertTo0to1 (static_cast<float> (externalIrIndex)));
    timerCallback();
}

juce::String VarnokAudioProcessor::getExternalIrFileName() const
{
    return cabinetLoader.getFileName();
}

CabinetLoader::Refusal VarnokAudioProcessor::getIrRefusal() const
{
    return cabinetLoader.getRefusal();
}

//==============================================================================
// Presets, startup settings and reset

juce::File VarnokAudioProcessor::getUserPresetFolder()                      { return PresetLibrary::getUserPresetFolder(); }
juce::File VarnokAudioProcessor::getUserPresetFile (const juce::String& name) { return PresetLibrary::getUserPresetFile (name); }
void VarnokAudioProcessor::rescanPresets()                                  { presetLibrary.rescanPresets(); }
bool VarnokAudioProcessor::loadPreset (int index)                           { return presetLibrary.loadPreset (index); }
bool VarnokAudioProcessor::savePreset (const juce::String& name)            { return presetLibrary.savePreset (name); }
bool VarnokAudioProcessor::deleteUserPreset (int index)                     { return presetLibrary.deleteUserPreset (index); }
int VarnokAudioProcessor::findUserPreset (const juce::String& name) const   { return presetLibrary.findUserPreset (name); }
juce::File VarnokAudioProcessor::getStartupSettingsFile()                   { return PresetLibrary::getStartupSettingsFile(); }
bool VarnokAudioProcessor::saveAsStartup()                                  { return presetLibrary.saveAsStartup(); }

void VarnokAudioProcessor::resetToFactory()
{
    resetParametersToDefaults();
    cabinetLoader.forget();
    presetLibrary.resetToFactory();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VarnokAudioProcessor();
}
