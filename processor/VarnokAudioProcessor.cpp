/*
 * Hosts the amplifier as a plug-in. The constructor builds the parameter tree, gives the signal
 * chain the raw atomics of its parameters, loads presets and startup settings, and preloads the
 * active cabinet. processBlock feeds the tuner and the bypass delay with the untouched input, then
 * runs the chain in chunks no longer than its maximum block and publishes meter values to atomics
 * for the editor. A 100 ms timer hands the active cabinet index to the cabinet loader. Host state,
 * presets and factory reset all pass through the value tree, together with the loader's external
 * response path and the tuner reference.
 */
#include "processor/VarnokAudioProcessor.h"

#include "editor/VarnokAudioProcessorEditor.h"
#include "processor/state/StateTextReader.h"
#include "processor/state/StateXml.h"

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

    // These cached atomics are read on both threads. The three cabinet-related ones must be set
    // before the preload below, because getActiveCabIndex dereferences them.
    inputValue         = valueTreeState.getRawParameterValue ("input");
    cabModelValue      = valueTreeState.getRawParameterValue ("cabModel");
    cleanCabModelValue = valueTreeState.getRawParameterValue ("cleanCabModel");
    cleanOnValue       = valueTreeState.getRawParameterValue ("cleanOn");

    rescanPresets();
    // Startup settings are applied before the preload, so the preload sees whatever cabinet choice
    // they leave in the parameters.
    presetLibrary.applyStartupSettings();

    // The active cabinet's response, for the first preparation to build an engine from before the
    // first tick; the fallback filters play until it arrives.
    cabinetLoader.preload (getActiveCabIndex());
    // Every 100 ms, timerCallback passes the active cabinet index to the loader.
    startTimer (100);
}

VarnokAudioProcessor::~VarnokAudioProcessor()
{
    // Stopping the timer first keeps a late tick from reaching the cabinet loader while members
    // are being destroyed.
    stopTimer();
}

const juce::String VarnokAudioProcessor::getName() const       { return "Quellar"; }
void VarnokAudioProcessor::releaseResources()                  {}
double VarnokAudioProcessor::getTailLengthSeconds() const      { return 0.0; }
bool VarnokAudioProcessor::acceptsMidi() const                 { return false; }
bool VarnokAudioProcessor::producesMidi() const                { return false; }
bool VarnokAudioProcessor::hasEditor() const                   { return true; }
// The plug-in has a single program; presets go through the preset library instead of the host's
// program interface.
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
    // A side with no buses becomes an empty set. inputOk accepts that as size 0, but outputOk does
    // not, so a layout without output is refused while one without input passes.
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

    // Every parameter ID carries version 1. The interval sets the step, and a skew below 1 gives
    // more of the control's travel to the low end of the range.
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

    // applyPresetXml keeps this choice across preset loads, and the tuner feed receives its raw
    // value.
    addChoice ("input", "Guitar input", { "Input 1", "Input 2" }, 0);
    addFloat ("gate", "Gate", -90.0f, -20.0f, 0.1f, 1.0f, -70.0f);
    addFloat ("gain", "Gain", 0.0f, 10.0f, 0.01f, 1.0f, 6.0f);
    addFloat ("bass", "Bass", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("mid", "Mid", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("treble", "Treble", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("presence", "Presence", 0.0f, 10.0f, 0.01f, 1.0f, 5.0f);
    addFloat ("volume", "Volume", -40.0f, 18.0f, 0.1f, 1.0f, 0.0f);
    addBool ("cab", "Cab sim", true);
    // Choice parameters store a position in getCabNames, so saved states and presets follow the
    // position, not the name. The clean cabinet's default of 7 is the eighth name.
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
    // With skew 0.5 the control's midpoint maps to 60 + 1440 x 0.5^2 = 420 ms, not 780 ms.
    addFloat ("delayTime", "Delay time", 60.0f, 1500.0f, 1.0f, 0.5f, 400.0f);
    addFloat ("delayFeedback", "Delay feedback", 0.0f, 90.0f, 0.1f, 1.0f, 35.0f);

    return layout;
}

juce::StringArray VarnokAudioProcessor::getCabNames()
{
    // Reordering or inserting names changes which cabinet existing states and presets select.
    // getActiveCabIndex clamps to externalIrIndex.
    return { "4x12 Modern", "4x12 Modern Dark", "4x12 Heavy", "4x12 Vintage", "4x12 British",
             "2x12 Open Back", "1x12 Combo", "2x12 Crystal", "4x12 Oversized", "4x12 '80s Rock",
             "4x12 '80s Brown", "External IR" };
}

int VarnokAudioProcessor::getActiveCabIndex() const
{
    // When clean is on (raw value above 0.5) the clean cabinet choice counts, otherwise the main
    // one. The clamp keeps the result between 0 and externalIrIndex whatever the atomic holds.
    const auto raw = cleanOnValue->load() > 0.5f ? cleanCabModelValue->load() : cabModelValue->load();
    return juce::jlimit (0, externalIrIndex, static_cast<int> (raw));
}

//==============================================================================
// Preparation

void VarnokAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    // The chain is prepared first, because the reported latency and the bypass delay length both
    // come from it.
    chain.prepare (sampleRate, samplesPerBlock);

    const auto latency = chain.getLatencySamples();
    setLatencySamples (latency);
    // A two-channel bypass delay at the chain's latency lines bypassed audio up with processed
    // audio.
    hostBypassDelay.prepare (2, latency);
    tunerFeed.prepare (sampleRate);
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

    // On failure compare_exchange_weak reloads current, so the loop retries only while value still
    // beats what is published. Example: published 0.3, value 0.5, and a reset to 0 lands between
    // the load and the exchange. The exchange fails, current becomes 0, and 0.5 is written over
    // the reset instead of being lost.
    while (value > current && ! published.compare_exchange_weak (current, value)) {}
}

void publishMinimum (std::atomic<float>& published, float value)
{
    auto current = published.load();

    // Same loop with the comparison reversed, keeping the limiter's smallest gain.
    while (value < current && ! published.compare_exchange_weak (current, value)) {}
}
} // namespace

void VarnokAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Denormals are flushed for the whole block, which covers every chunk below.
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    // Both channel counts are capped by the buffer, since the buffer handed in can hold fewer
    // channels than the buses declare.
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto maxBlock = chain.getMaxBlock();

    // The tuner reads the input before the chain touches it. Its feed is stopped whenever the
    // tuner is off or there is no input.
    if (tunerActive.load() && numInputs >= 1)
        pushTunerSamples (buffer);
    else
        tunerFeed.stop();

    // The bypass delay is fed every block even when not bypassed. Switching to bypass therefore
    // plays properly delayed input at once, not whatever the delay held before.
    for (int channel = 0; channel < numInputs; ++channel)
        hostBypassDelay.push (channel, buffer.getReadPointer (channel), numSamples);

    // Each chunk is at most the chain's prepared maximum: 1000 samples with maxBlock 512 run as
    // 512 then 488.
    for (int start = 0; start < numSamples; start += maxBlock)
        processChunk (buffer, start, juce::jmin (numSamples - start, maxBlock), numInputs, numOutputs);

    // Muting comes after processing, so the chain's state keeps advancing while the tuner is open.
    if (tunerActive.load() && tunerMuteOutput.load())
        buffer.clear();
}

void VarnokAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                         int numInputs, int numOutputs)
{
    // The loader's readiness is passed with every chunk, so a response that becomes ready
    // mid-block is used from the next chunk on.
    const auto meters = chain.processChunk (buffer, startSample, numSamples, numInputs, numOutputs, cabinetLoader.isReady());
    publishMaximum (inputPeak, meters.inputPeak);
    publishMaximum (outputPeak, meters.outputPeak);
    publishMinimum (limiterMinGain, meters.limiterMinGain);
}

void VarnokAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The tuner is not fed while bypassed, as in processBlock's off branch.
    tunerFeed.stop();

    // The host compensates for the reported latency, so the bypassed signal must carry it too.
    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int channel = 0; channel < numInputs; ++channel)
        hostBypassDelay.process (channel, buffer.getWritePointer (channel), numSamples);

    // For extra output channels, a mono input has its delayed channel 0 copied into them. With no
    // inputs or several inputs they are cleared.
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
    tunerFeed.push (buffer, juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels()), inputValue);
}

int VarnokAudioProcessor::getTunerSamples (float* destination, int numSamples) const
{
    return tunerFeed.copyNewest (destination, numSamples);
}

void VarnokAudioProcessor::markTunerInputGap()
{
    tunerFeed.markInputGap();
}

//==============================================================================
// State XML and host state block

std::unique_ptr<juce::XmlElement> VarnokAudioProcessor::createStateXml()
{
    // An invalid tree returns a null pointer, which getStateInformation treats as nothing to save.
    auto state = valueTreeState.copyState();

    if (! state.isValid())
        return {};

    // A relative path is never loaded; it goes back out as it came in (still in the tree), so a
    // save cannot turn it into an absolute one that would load next time.
    if (! cabinetLoader.isPathRelative())
        StateXml::setIrPath (state, getExternalIrPath());

    // The tuner reference is stored in the tree alongside the parameters.
    StateXml::setTunerReference (state, tunerReferenceHz.load());
    return state.createXml();
}

void VarnokAudioProcessor::applyStateXml (const juce::XmlElement& xml)
{
    if (! StateXml::isStateRoot (xml))
        return;

    // The tuner reference and the response path are read from this settled tree, not from the raw
    // XML.
    auto state = StateXml::settledState (xml, valueTreeState);
    valueTreeState.replaceState (state);

    tunerReferenceHz.store (StateXml::getTunerReference (state));
    // The path is restored after the parameters are replaced. The loader then acts on it when it
    // is next given the active index.
    cabinetLoader.restorePath (StateXml::getIrPath (state));
}

void VarnokAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = createStateXml())
        copyXmlToBinary (*xml, destData);
}

void VarnokAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Standalone builds ignore host state blocks; a standalone session starts from the startup
    // settings applied in the constructor.
    if (wrapperType == wrapperType_Standalone)
        return;

    // A block that yields no XML leaves the current state untouched.
    if (auto xml = StateTextReader::readHostBlock (data, sizeInBytes))
        applyStateXml (*xml);
}

void VarnokAudioProcessor::resetParametersToDefaults()
{
    // Each parameter is reset with its own host notification. Parameters that are not
    // RangedAudioParameter are skipped.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

// A preset replaces the whole sound: what it does not name goes to its default. The guitar input
// belongs to the player's rig, not to the sound, and stays.
bool VarnokAudioProcessor::applyPresetXml (const juce::XmlElement& xml)
{
    // A root that is not a state root leaves every parameter as it was and returns false.
    if (! StateXml::isStateRoot (xml))
        return false;

    auto& input = *valueTreeState.getParameter ("input");
    // The input choice is held as its real index and written back after the reset and apply. It is
    // converted to the 0 to 1 range that setValueNotifyingHost takes, so Input 2 is held as 1 and
    // restored as 1.0.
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
    // This runs from the timer every 100 ms and directly from setExternalIr, and it hands the
    // loader the index every time, changed or not.
    cabinetLoader.update (getActiveCabIndex());
}

void VarnokAudioProcessor::setExternalIr (const juce::File& file)
{
    // A file that cannot serve as a cabinet is ignored, as a missing one, with its reason kept.
    if (! cabinetLoader.choose (file))
        return;

    // The file goes to the cabinet choice that is audible now: the clean one when clean is on,
    // otherwise the main one.
    auto* choice = valueTreeState.getParameter (cleanOnValue->load() > 0.5f ? "cleanCabModel" : "cabModel");
    choice->setValueNotifyingHost (choice->convertTo0to1 (static_cast<float> (externalIrIndex)));
    // Calling the timer's work directly starts the switch without waiting for the next tick.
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
    // Parameters return to defaults, the loader drops its external path, and then the preset
    // library resets its own state.
    resetParametersToDefaults();
    cabinetLoader.forget();
    presetLibrary.resetToFactory();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host takes ownership of the returned processor.
    return new VarnokAudioProcessor();
}
