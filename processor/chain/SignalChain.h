#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "processor/amp/Biquad.h"
#include "processor/amp/BlockCascade.h"
#include "processor/amp/LatencyDelay.h"
#include "processor/amp/NoiseGate.h"
#include "processor/amp/OversampledAmplifier.h"
#include "processor/cabinet/CabinetConvolver.h"
#include "effects/Compressor.h"
#include "effects/Doubler.h"
#include "effects/Chorus.h"
#include "effects/PingPongDelay.h"
#include "effects/Reverb.h"
#include "processor/chain/RestingBatch.h"

// The sound: from the chosen input channel through gate, compressor, amplifier, tone stack,
// cabinet and effects to the bypass crossfade and the limiter, in chunks of at most the prepared
// block. The owner prepares it off the audio thread; a chunk allocates nothing and takes no lock.
class SignalChain
{
public:
    // The parameters' raw values, read as each chunk passes.
    struct Parameters
    {
        const std::atomic<float>* inputValue = nullptr;
        const std::atomic<float>* gateValue = nullptr;
        const std::atomic<float>* gainValue = nullptr;
        const std::atomic<float>* bassValue = nullptr;
        const std::atomic<float>* midValue = nullptr;
        const std::atomic<float>* trebleValue = nullptr;
        const std::atomic<float>* presenceValue = nullptr;
        const std::atomic<float>* volumeValue = nullptr;
        const std::atomic<float>* cabValue = nullptr;
        const std::atomic<float>* bypassValue = nullptr;
        const std::atomic<float>* chorusOnValue = nullptr;
        const std::atomic<float>* chorusRateValue = nullptr;
        const std::atomic<float>* chorusDepthValue = nullptr;
        const std::atomic<float>* chorusMixValue = nullptr;
        const std::atomic<float>* doublerOnValue = nullptr;
        const std::atomic<float>* doublerWidthValue = nullptr;
        const std::atomic<float>* compOnValue = nullptr;
        const std::atomic<float>* compSustainValue = nullptr;
        const std::atomic<float>* compAttackValue = nullptr;
        const std::atomic<float>* compLevelValue = nullptr;
        const std::atomic<float>* compBlendValue = nullptr;
        const std::atomic<float>* cleanOnValue = nullptr;
        const std::atomic<float>* cleanLevelValue = nullptr;
        const std::atomic<float>* reverbOnValue = nullptr;
        const std::atomic<float>* reverbDecayValue = nullptr;
        const std::atomic<float>* reverbMixValue = nullptr;
        const std::atomic<float>* delayOnValue = nullptr;
        const std::atomic<float>* delayMixValue = nullptr;
        const std::atomic<float>* delayTimeValue = nullptr;
        const std::atomic<float>* delayFeedbackValue = nullptr;

        // Each one by its parameter id; none may be missing.
        static Parameters fromIds (const std::function<const std::atomic<float>* (const char* id)>& find);
    };

    // What a chunk measured, for the meters.
    struct Meters
    {
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
        float limiterMinGain = 1.0f;
    };

    explicit SignalChain (const Parameters& parameters);

    void prepare (double sampleRate, int maxBlockSize);
    int getLatencySamples() const;
    int getMaxBlock() const noexcept { return maxBlock; }

    // numSamples up to the prepared block. The channel counts are those of the buffer that the
    // bus layout uses; cabinetReady tells that a response was handed to the convolution.
    Meters processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                         int numInputs, int numOutputs, bool cabinetReady);

    // The cabinet's convolution, for the loader that hands it its responses.
    CabinetConvolver& getConvolution() noexcept { return convolution; }

    //==============================================================================
    // Shared with the tuner feed, which hears the same input.

    // Every filter design stays clear of the Nyquist frequency of the rate it runs at: at very low
    // host rates the nominal frequencies would land above it and the filters would blow up.
    static float designFrequency (float hz, double rate);

    // A host may hand over NaN or infinite samples, or finite ones so large that the chain's
    // arithmetic overflows; any of them would poison every filter state until the next
    // preparation. Non-finite samples are taken as silence, the others held within the limit.
    static float sanitise (float x) noexcept
    {
        // Bit test rather than std::isfinite, which optimisation flags may fold away.
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return (bits & 0x7f800000u) != 0x7f800000u ? juce::jlimit (-inputLimit, inputLimit, x) : 0.0f;
    }

    static int selectedInputChannel (const std::atomic<float>* inputValue, int numInputChannels);

private:
    friend struct SignalChainTestAccess;

    // +80 dBFS: far beyond any instrument or host gain, while everything the chain computes from
    // such a sample (its square in the compressor, its fourth power in the clean curve, +64 dB of
    // drive, the filters' sums) stays far inside the float range.
    static constexpr float inputLimit = 1.0e4f;

    // The sanitised input into the mono buffer; returns its peak.
    float selectInput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numInputs);
    void runNoiseGate (int numSamples);
    void runAmplifier (int numSamples);
    bool inBlockForm() const noexcept;
    void runCabinet (int numSamples, bool cabinetReady);
    void runEffects (int numSamples);
    void runBypassAndLimiter (int numSamples, Meters& meters);
    void writeOutput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numOutputs);
    void updateToneStack();
    static float knobToGain (float knob, float rangeDb);

    // Same coefficients and arithmetic as juce::dsp::IIR::Filter<float>, faster in cascades.
    using Filter = Biquad;
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    //==============================================================================
    const Parameters parameters;

    double sampleRate = 48000.0;
    int maxBlock = 512;

    juce::AudioBuffer<float> monoBuffer;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> stereoBuffer;
    juce::AudioBuffer<float> doublerBuffer;
    juce::AudioBuffer<float> cleanPathBuffer;
    std::vector<float> gateGains;
    bool gateAtUnity = false;   // every one of the chunk's gate gains exactly 1
    NoiseGate noiseGate;

    Filter preHighPass, prePeak;
    Filter cleanPreHighPass;
    Compressor compressor;
    Ramp compOnRamp, cleanOnRamp;
    // Eight times oversampled, with the filters at that rate and the glides' previous values.
    OversampledAmplifier amplifier;
    Filter preLowPass;
    // The filters above (their designs) as run, each cascade with one state: in block form, built
    // for the amplifier's path.
    BlockCascade preFilters, cleanPreFilters;

    Filter bassFilter, midFilter, trebleFilter, presenceFilter;
    BlockCascade toneStack;
    float lastBass = -100.0f, lastMid = -100.0f, lastTreble = -100.0f, lastPresence = -100.0f;

    CabinetConvolver convolution;
    Filter fallbackHighPass, fallbackLowPass1, fallbackLowPass2;

    Doubler doubler;
    Chorus chorus;
    PingPongDelay pingPongDelay;
    Reverb reverb;
    RestingBatch<1, 1> doublerRest;
    RestingBatch<2, 2> chorusRest, delayRest;
    RestingBatch<2, 1> reverbRest;
    float restingOutput[2][RestingBatch<1, 1>::storage] {};   // what a stage at rest puts out, unheard
    Ramp chorusMixRamp, reverbMixRamp, delayMixRamp, doublerMixRamp;
    Ramp volumeRamp;
    Ramp bypassRamp;
    // A decibel value's gain, worked out again only when the value changes: each conversion is
    // a power, and at a host's short blocks the chunk's half dozen of them add up.
    struct DecibelGain
    {
        float operator() (float db) noexcept
        {
            if (! (db == lastDb))
            {
                lastDb = db;
                gain = juce::Decibels::decibelsToGain (db);
            }

            return gain;
        }

        float lastDb = std::numeric_limits<float>::quiet_NaN(), gain = 0.0f;
    };

    DecibelGain driveGain, cleanDriveGain, cleanLevelGain, volumeGain, gateOpenGain, gateCloseGain;

    float limiterThreshold = 0.891f;
    float limiterAttackCoef = 0.0f, limiterReleaseCoef = 0.0f;
    float limiterGain = 1.0f;

    // The dry side of the bypass crossfade, held back by the oversampler's latency.
    LatencyDelay dryDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalChain)
};
