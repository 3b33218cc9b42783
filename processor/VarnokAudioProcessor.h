#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

#include "processor/cabinet/CabinetLoader.h"
#include "processor/amp/LatencyDelay.h"
#include "processor/chain/SignalChain.h"
#include "processor/chain/TunerFeed.h"
#include "processor/state/PresetLibrary.h"

// The plug-in's audio processor: parameters, the chain fed chunk by chunk, tuner feed, cabinet switching,
// presets, host state and startup settings. Member order is construction order.
class VarnokAudioProcessor : public juce::AudioProcessor,
                             public juce::Timer
{
public:
    VarnokAudioProcessor();
    ~VarnokAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Cabinet check, every 100 ms on the message thread
    void timerCallback() override;

    //==============================================================================
    // Parameters and cabinet list
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::StringArray getCabNames();
    static constexpr int externalIrIndex = 11;
    int getActiveCabIndex() const;

    // Tuner feed
    static constexpr int tunerRingSize = TunerFeed::ringSize;
    // Copies the newest samples, oldest first, and returns how many of the newest came in one
    // unbroken run: the rest were fed before a break (a restart of the feed, a marked gap).
    int getTunerSamples (float* destination, int numSamples) const;
    // Any thread: input was lost or repeated before it reached the processor (a device's missed
    // cycle), so what the ring holds cannot be joined to what comes next.
    void markTunerInputGap();

    // State
    std::unique_ptr<juce::XmlElement> createStateXml();
    void applyStateXml (const juce::XmlElement& xml);

    // Cabinet switching
    void setExternalIr (const juce::File& file);
    juce::File getExternalIrPath() const;
    juce::String getExternalIrFileName() const;
    // Why the newest impulse-response file that could not be used was refused.
    CabinetLoader::Refusal getIrRefusal() const;

    // Presets
    static juce::File getUserPresetFolder();
    // The file savePreset writes for a name, or no file when nothing of the name is left for a
    // file name.
    static juce::File getUserPresetFile (const juce::String& name);
    void rescanPresets();
    bool loadPreset (int index);
    bool savePreset (const juce::String& name);
    bool deleteUserPreset (int index);
    int findUserPreset (const juce::String& name) const;

    // Startup settings and reset
    static juce::File getStartupSettingsFile();
    bool saveAsStartup();
    void resetToFactory();

    //==============================================================================
    // Shared with the editor (message thread) and published by the audio thread.
    int currentPresetIndex = -1;
    std::atomic<bool> tunerActive { false };
    std::atomic<bool> tunerMuteOutput { true };
    std::atomic<float> tunerReferenceHz { 440.0f };
    std::atomic<float> limiterMinGain { 1.0f };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };

    juce::AudioProcessorValueTreeState valueTreeState;
    juce::Array<PresetEntry> presets;

private:
    // Fills presets and moves currentPresetIndex; the setting stays here.
    PresetLibrary presetLibrary { presets, currentPresetIndex,
                                  { [this] { return createStateXml(); },
                                    [this] (const juce::XmlElement& xml) { applyStateXml (xml); },
                                    [this] (const juce::XmlElement& xml) { return applyPresetXml (xml); } } };

    friend struct VarnokAudioProcessorTestAccess;

    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numInputs, int numOutputs);
    void pushTunerSamples (const juce::AudioBuffer<float>& buffer);
    bool applyPresetXml (const juce::XmlElement& xml);
    void resetParametersToDefaults();

    //==============================================================================
    // The ones the processor reads itself; the chain reads its own.
    std::atomic<float>* inputValue = nullptr;
    std::atomic<float>* cabModelValue = nullptr;
    std::atomic<float>* cleanCabModelValue = nullptr;
    std::atomic<float>* cleanOnValue = nullptr;

public:
    double currentSampleRate = 48000.0;

private:
    TunerFeed tunerFeed;

    // Reads the parameters through valueTreeState, declared before it.
    SignalChain chain;
    // The only way into the chain's convolution: the responses it builds its engines from.
    CabinetLoader cabinetLoader { chain.getConvolution() };

    // The host's bypass, held back by the chain's latency as the host compensates for it; fed
    // while processing so that switching is seamless.
    LatencyDelay hostBypassDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnokAudioProcessor)
};
