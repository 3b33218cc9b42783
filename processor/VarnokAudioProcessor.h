#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

#include "processor/amp/Biquad.h"
#include "processor/cabinet/CabinetLoader.h"
#include "processor/amp/LatencyDelay.h"
#include "processor/amp/NoiseGate.h"
#include "processor/amp/OversampledAmplifier.h"
#include "processor/state/PresetLibrary.h"
#include "effects/Compressor.h"
#include "effects/Doubler.h"
#include "effects/Chorus.h"
#include "effects/PingPongDelay.h"
#include "effects/Reverb.h"

// The plug-in's audio processor: parameters, signal chain, tuner feed, cabinet switching,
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
    static constexpr int tunerRingSize = 8192;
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

    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    void selectInput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    void runNoiseGate (int numSamples);
    void runAmplifier (int numSamples);
    bool inBlockForm() const noexcept;
    void runCabinet (int numSamples);
    void runEffects (int numSamples);
    void runBypassAndLimiter (int numSamples);
    void writeOutput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    static float getAbsolutePeak (const float* data, int numSamples);
    void pushTunerSamples (const juce::AudioBuffer<float>& buffer);
    void updateToneStack();
    static float knobToGain (float knob, float rangeDb);
    bool applyPresetXml (const juce::XmlElement& xml);
    void resetParametersToDefaults();

    // Same coefficients and arithmetic as juce::dsp::IIR::Filter<float>, faster in cascades.
    using Filter = Biquad;
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    //==============================================================================
    std::atomic<float>* inputValue = nullptr;
    std::atomic<float>* gateValue = nullptr;
    std::atomic<float>* gainValue = nullptr;
    std::atomic<float>* bassValue = nullptr;
    std::atomic<float>* midValue = nullptr;
    std::atomic<float>* trebleValue = nullptr;
    std::atomic<float>* presenceValue = nullptr;
    std::atomic<float>* volumeValue = nullptr;
    std::atomic<float>* cabValue = nullptr;
    std::atomic<float>* cabModelValue = nullptr;
    std::atomic<float>* cleanCabModelValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* chorusOnValue = nullptr;
    std::atomic<float>* chorusRateValue = nullptr;
    std::atomic<float>* chorusDepthValue = nullptr;
    std::atomic<float>* chorusMixValue = nullptr;
    std::atomic<float>* doublerOnValue = nullptr;
    std::atomic<float>* doublerWidthValue = nullptr;
    std::atomic<float>* compOnValue = nullptr;
    std::atomic<float>* compSustainValue = nullptr;
    std::atomic<float>* compAttackValue = nullptr;
    std::atomic<float>* compLevelValue = nullptr;
    std::atomic<float>* compBlendValue = nullptr;
    std::atomic<float>* cleanOnValue = nullptr;
    std::atomic<float>* cleanLevelValue = nullptr;
    std::atomic<float>* reverbOnValue = nullptr;
    std::atomic<float>* reverbDecayValue = nullptr;
    std::atomic<float>* reverbMixValue = nullptr;
    std::atomic<float>* delayOnValue = nullptr;
    std::atomic<float>* delayMixValue = nullptr;
    std::atomic<float>* delayTimeValue = nullptr;
    std::atomic<float>* delayFeedbackValue = nullptr;

public:
    double currentSampleRate = 48000.0;

private:
    int maxBlock = 512;

    juce::AudioBuffer<float> monoBuffer;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> stereoBuffer;
    juce::AudioBuffer<float> doublerBuffer;
    juce::AudioBuffer<float> pathBuffer;
    std::vector<float> gateGains;
    NoiseGate noiseGate;

    float tunerRing[tunerRingSize] = {};
    // Ring samples written so far (the write position is this modulo the ring's size) and the
    // count at which the newest unbroken run began.
    std::atomic<juce::int64> tunerSamplesWritten { 0 };
    std::atomic<juce::int64> tunerRunStart { 0 };
    bool tunerFedLastBlock = false;
    Filter tunerLowPass1, tunerLowPass2;
    int tunerDecimationCounter = 0;

    Filter preHighPass, prePeak;
    Filter cleanPreHighPass;
    Compressor compressor;
    Ramp compOnRamp, cleanOnRamp;
    // Eight times oversampled, with the filters at that rate and the glides' previous values.
    OversampledAmplifier amplifier;
    Filter preLowPass;
    // The filters above (their designs) as run, each cascade with one state: in block form where
    // the amplifier takes its AVX2 path.
    BlockCascade preFilters, cleanPreFilters;

    Filter bassFilter, midFilter, trebleFilter, presenceFilter;
    BlockCascade toneStack;
    float lastBass = -100.0f, lastMid = -100.0f, lastTreble = -100.0f, lastPresence = -100.0f;

    CabinetConvolver convolution;
    Filter fallbackHighPass, fallbackLowPass1, fallbackLowPass2;
    // The only way into the convolution: the responses it builds its engines from.
    CabinetLoader cabinetLoader { convolution };

    Doubler doubler;
    Chorus chorus;
    PingPongDelay pingPongDelay;
    Reverb reverb;
    Ramp chorusMixRamp, reverbMixRamp, delayMixRamp, doublerMixRamp;
    Ramp volumeRamp;
    Ramp bypassRamp;
    float limiterThreshold = 0.891f;
    float limiterAttackCoef = 0.0f, limiterReleaseCoef = 0.0f;
    float limiterGain = 1.0f;

    // The paths around the oversampler, held back by its latency: the dry side of the bypass
    // crossfade, and the host's bypass (fed while processing so that switching is seamless).
    LatencyDelay dryDelay;
    LatencyDelay hostBypassDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnokAudioProcessor)
};
