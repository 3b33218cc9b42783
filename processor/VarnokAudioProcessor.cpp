#include "processor/VarnokAudioProcessor.h"

#include "editor/VarnokAudioProcessorEditor.h"
#include "processor/state/StateTextReader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

//==============================================================================
// Construction and lifecycle

VarnokAudioProcessor::VarnokAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // The oversampler's latency is fixed by its design. Reporting it before any host asks
    // spares the activation a latency-change notice, which a plug-in's own message thread on
    // Linux would send from the wrong thread.
    setLatencySamples (static_cast<int> (std::lround (amplifier.getLatencyInSamples())));

    inputValue         = valueTreeState.getRawParameterValue ("input");
    gateValue          = valueTreeState.getRawParameterValue ("gate");
    gainValue          = valueTreeState.getRawParameterValue ("gain");
    bassValue          = valueTreeState.getRawParameterValue ("bass");
    midValue           = valueTreeState.getRawParameterValue ("mid");
    trebleValue        = valueTreeState.getRawParameterValue ("treble");
    presenceValue      = valueTreeState.getRawParameterValue ("presence");
    volumeValue        = valueTreeState.getRawParameterValue ("volume");
    cabValue           = valueTreeState.getRawParameterValue ("cab");
    cabModelValue      = valueTreeState.getRawParameterValue ("cabModel");
    cleanCabModelValue = valueTreeState.getRawParameterValue ("cleanCabModel");
    bypassValue        = valueTreeState.getRawParameterValue ("bypass");
    chorusOnValue      = valueTreeState.getRawParameterValue ("chorusOn");
    chorusRateValue    = valueTreeState.getRawParameterValue ("chorusRate");
    chorusDepthValue   = valueTreeState.getRawParameterValue ("chorusDepth");
    chorusMixValue     = valueTreeState.getRawParameterValue ("chorusMix");
    doublerOnValue     = valueTreeState.getRawParameterValue ("doublerOn");
    doublerWidthValue  = valueTreeState.getRawParameterValue ("doublerWidth");
    compOnValue        = valueTreeState.getRawParameterValue ("compOn");
    compSustainValue   = valueTreeState.getRawParameterValue ("compSustain");
    compAttackValue    = valueTreeState.getRawParameterValue ("compAttack");
    compLevelValue     = valueTreeState.getRawParameterValue ("compLevel");
    compBlendValue     = valueTreeState.getRawParameterValue ("compBlend");
    cleanOnValue       = valueTreeState.getRawParameterValue ("cleanOn");
    cleanLevelValue    = valueTreeState.getRawParameterValue ("cleanLevel");
    reverbOnValue      = valueTreeState.getRawParameterValue ("reverbOn");
    reverbDecayValue   = valueTreeState.getRawParameterValue ("reverbDecay");
    reverbMixValue     = valueTreeState.getRawParameterValue ("reverbMix");
    delayOnValue       = valueTreeState.getRawParameterValue ("delayOn");
    delayMixValue      = valueTreeState.getRawParameterValue ("delayMix");
    delayTimeValue     = valueTreeState.getRawParameterValue ("delayTime");
    delayFeedbackValue = valueTreeState.getRawParameterValue ("delayFeedback");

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

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

// Every filter design stays clear of the Nyquist frequency of the rate it runs at: at very low
// host rates the nominal frequencies would land above it and the filters would blow up.
float designFrequency (float hz, double rate)
{
    return juce::jmin (hz, static_cast<float> (0.45 * rate));
}

float timeConstant (double seconds, double rate)
{
    return static_cast<float> (std::exp (-1.0 / (seconds * rate)));
}

void startRamp (juce::SmoothedValue<float>& ramp, double rate, double seconds, float value)
{
    ramp.reset (rate, seconds);
    ramp.setCurrentAndTargetValue (value);
}

bool isOn (const std::atomic<float>* value)
{
    return value->load() > 0.5f;
}
} // namespace

void VarnokAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    maxBlock = juce::jmax (1, samplesPerBlock);

    const auto rate = currentSampleRate;

    auto design = [] (Filter& filter, Coefficients::Ptr coefficients)
    {
        filter.coefficients = std::move (coefficients);
        filter.reset();
    };

    monoBuffer.setSize (1, maxBlock);
    dryBuffer.setSize (1, maxBlock);
    stereoBuffer.setSize (2, maxBlock);
    doublerBuffer.setSize (2, maxBlock);
    pathBuffer.setSize (2, maxBlock);
    gateGains.assign (static_cast<size_t> (maxBlock), 1.0f);

    noiseGate.sampleRate = rate;
    noiseGate.attackCoef = timeConstant (0.0005, rate);
    noiseGate.releaseCoef = timeConstant (0.03, rate);
    noiseGate.openCoef = timeConstant (0.001, rate);
    noiseGate.closeCoef = timeConstant (0.08, rate);
    noiseGate.holdSamples = static_cast<int> (0.04 * rate);
    noiseGate.envelope = 0.0f;
    noiseGate.gain = 1.0f;
    noiseGate.holdCounter = 0;
    noiseGate.open = true;

    design (tunerLowPass1, Coefficients::makeLowPass (rate, designFrequency (5000.0f, rate), 0.54f));
    design (tunerLowPass2, Coefficients::makeLowPass (rate, designFrequency (5000.0f, rate), 1.31f));
    tunerDecimationCounter = 0;
    tunerFedLastBlock = false;

    amplifier.prepare (rate, maxBlock);
    const auto latency = static_cast<int> (std::lround (amplifier.getLatencyInSamples()));
    setLatencySamples (latency);
    dryDelay.prepare (1, latency);
    hostBypassDelay.prepare (2, latency);

    design (preHighPass, Coefficients::makeHighPass (rate, designFrequency (100.0f, rate), 0.707f));
    design (prePeak, Coefficients::makePeakFilter (rate, designFrequency (900.0f, rate), 0.8f, std::pow (10.0f, 0.15f)));
    design (preLowPass, Coefficients::makeLowPass (rate, designFrequency (6500.0f, rate), 0.707f));
    design (cleanPreHighPass, Coefficients::makeHighPass (rate, designFrequency (70.0f, rate), 0.707f));
    preFilters.design ({ &preHighPass, &prePeak, &preLowPass });
    cleanPreFilters.design ({ &cleanPreHighPass });

    compressor.prepare (rate);

    startRamp (compOnRamp, rate, 0.03, isOn (compOnValue) ? 1.0f : 0.0f);
    startRamp (cleanOnRamp, rate, 0.04, isOn (cleanOnValue) ? 1.0f : 0.0f);

    design (bassFilter, Coefficients::makeLowShelf (rate, designFrequency (120.0f, rate), 0.7f, 1.0f));
    design (midFilter, Coefficients::makePeakFilter (rate, designFrequency (700.0f, rate), 0.9f, 1.0f));
    design (trebleFilter, Coefficients::makeHighShelf (rate, designFrequency (2800.0f, rate), 0.7f, 1.0f));
    design (presenceFilter, Coefficients::makePeakFilter (rate, designFrequency (4500.0f, rate), 0.7f, 1.0f));
    toneStack.design ({ &bassFilter, &midFilter, &trebleFilter, &presenceFilter });
    lastBass = lastMid = lastTreble = lastPresence = -100.0f;
    updateToneStack();

    design (fallbackHighPass, Coefficients::makeHighPass (rate, designFrequency (80.0f, rate), 0.707f));
    design (fallbackLowPass1, Coefficients::makeLowPass (rate, designFrequency (5200.0f, rate), 0.707f));
    design (fallbackLowPass2, Coefficients::makeLowPass (rate, designFrequency (5200.0f, rate), 1.0f));

    // Built for the new rate on the convolution's own thread: the fallback plays until then.
    convolution.prepare (rate, maxBlock);

    doubler.prepare (rate);
    chorus.prepare (rate);
    pingPongDelay.prepare (rate);
    reverb.prepare (rate);

    for (auto* ramp : { &delayMixRamp, &doublerMixRamp, &chorusMixRamp, &reverbMixRamp })
        startRamp (*ramp, rate, 0.05, 0.0f);

    startRamp (volumeRamp, rate, 0.05, juce::Decibels::decibelsToGain (volumeValue->load() - 12.0f));

    limiterAttackCoef = timeConstant (0.0003, rate);
    limiterReleaseCoef = timeConstant (0.12, rate);
    limiterGain = 1.0f;

    startRamp (bypassRamp, rate, 0.02, isOn (bypassValue) ? 0.0f : 1.0f);

}

//==============================================================================
// Audio block and tuner feed

namespace
{
bool isFinite (float x)
{
    // Bit test rather than std::isfinite, which optimisation flags may fold away.
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// +80 dBFS: far beyond any instrument or host gain, while everything the chain computes from
// such a sample (its square in the compressor, its fourth power in the clean curve, +64 dB of
// drive, the filters' sums) stays far inside the float range.
constexpr float inputLimit = 1.0e4f;

// A host may hand over NaN or infinite samples, or finite ones so large that the chain's
// arithmetic overflows; any of them would poison every filter state until the next preparation.
// Non-finite samples are taken as silence, the others held within the limit.
float sanitise (float x)
{
    return isFinite (x) ? juce::jlimit (-inputLimit, inputLimit, x) : 0.0f;
}

void sanitise (float* data, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        data[i] = sanitise (data[i]);
}

int selectedInputChannel (const std::atomic<float>* inputValue, int numInputChannels)
{
    return juce::jlimit (0, numInputChannels - 1, static_cast<int> (inputValue->load()));
}
} // namespace

void VarnokAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());

    if (tunerActive.load() && numInputs >= 1)
        pushTunerSamples (buffer);
    else
        tunerFedLastBlock = false;

    for (int channel = 0; channel < numInputs; ++channel)
        hostBypassDelay.push (channel, buffer.getReadPointer (channel), numSamples);

    for (int start = 0; start < numSamples; start += maxBlock)
        processChunk (buffer, start, juce::jmin (numSamples - start, maxBlock));

    if (tunerActive.load() && tunerMuteOutput.load())
        buffer.clear();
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

    const auto* input = buffer.getReadPointer (selectedInputChannel (inputValue, numInputs));
    auto written = tunerSamplesWritten.load();

    // What the ring held before the feed stopped is no part of the wave that follows: a new run
    // starts here, published before the samples that follow. No later than a marked gap's start.
    if (! tunerFedLastBlock)
        tunerRunStart.store (written);

    tunerFedLastBlock = true;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto x = sanitise (input[i]);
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
// Signal chain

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

// Ramp protocol of the effect stages: the value at the start of the chunk and at its end.
std::pair<float, float> advance (juce::SmoothedValue<float>& ramp, float target, int numSamples)
{
    ramp.setTargetValue (target);
    const auto start = ramp.getCurrentValue();
    ramp.skip (numSamples);
    return { start, ramp.getCurrentValue() };
}

float softClip (float y)
{
    const auto magnitude = std::abs (y);

    if (magnitude <= 0.9f)
        return y;

    const auto clipped = 0.9f + 0.1f * std::tanh ((magnitude - 0.9f) / 0.1f);
    return y < 0.0f ? -clipped : clipped;
}
} // namespace

void VarnokAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    auto* mono = monoBuffer.getWritePointer (0);

    selectInput (buffer, startSample, numSamples);
    publishMaximum (inputPeak, getAbsolutePeak (mono, numSamples));

    runNoiseGate (numSamples);

    // Once faded out, the compressor is not called at all and its state rests.
    const auto compTarget = isOn (compOnValue) ? 1.0f : 0.0f;
    compOnRamp.setTargetValue (compTarget);

    if (compOnRamp.isSmoothing() || compTarget > 0.0f)
    {
        const auto [mixStart, mixEnd] = advance (compOnRamp, compTarget, numSamples);
        compressor.process (mono, numSamples, compSustainValue->load(), compAttackValue->load(),
                            compLevelValue->load(), compBlendValue->load() / 100.0f, mixStart, mixEnd);
    }

    runAmplifier (numSamples);

    updateToneStack();
    juce::FloatVectorOperations::multiply (mono, gateGains.data(), numSamples);
    toneStack.process (mono, numSamples, inBlockForm());

    runCabinet (numSamples);

    volumeRamp.setTargetValue (juce::Decibels::decibelsToGain (volumeValue->load() - 12.0f));
    volumeRamp.applyGain (mono, numSamples);

    runEffects (numSamples);
    runBypassAndLimiter (numSamples);
    writeOutput (buffer, startSample, numSamples);
}

void VarnokAudioProcessor::selectInput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    auto* mono = monoBuffer.getWritePointer (0);
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());

    if (numInputs > 0)
    {
        const auto channel = selectedInputChannel (inputValue, numInputs);
        juce::FloatVectorOperations::copy (mono, buffer.getReadPointer (channel, startSample), numSamples);
        sanitise (mono, numSamples);
    }
    else
    {
        juce::FloatVectorOperations::clear (mono, numSamples);
    }

    auto* dry = dryBuffer.getWritePointer (0);
    juce::FloatVectorOperations::copy (dry, mono, numSamples);
    dryDelay.process (0, dry, numSamples);
}

void VarnokAudioProcessor::runNoiseGate (int numSamples)
{
    auto& gate = noiseGate;
    const auto threshold = gateValue->load();
    gate.enabled = threshold > -89.5f;
    gate.openThreshold = juce::Decibels::decibelsToGain (threshold);
    gate.closeThreshold = juce::Decibels::decibelsToGain (threshold - 6.0f);

    auto* gains = gateGains.data();

    if (! gate.enabled)
    {
        std::fill (gains, gains + numSamples, 1.0f);
        return;
    }

    const auto* mono = monoBuffer.getReadPointer (0);

    // The gate stays in locals through the chunk: the stores to gains could alias its fields.
    const auto attackCoef = gate.attackCoef, releaseCoef = gate.releaseCoef;
    const auto openCoef = gate.openCoef, closeCoef = gate.closeCoef;
    const auto openThreshold = gate.openThreshold, closeThreshold = gate.closeThreshold;
    const auto holdSamples = gate.holdSamples;
    auto envelope = gate.envelope;
    auto gain = gate.gain;
    auto holdCounter = gate.holdCounter;
    auto open = gate.open;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both candidates first, then the choice: the same arithmetic with a shorter chain from
        // one sample's value to the next.
        const auto x = std::abs (mono[i]);
        const auto attacked = attackCoef * envelope + (1.0f - attackCoef) * x;
        const auto released = releaseCoef * envelope + (1.0f - releaseCoef) * x;
        envelope = x > envelope ? attacked : released;

        if (envelope > openThreshold)
        {
            open = true;
            holdCounter = holdSamples;
        }
        else if (envelope < closeThreshold)
        {
            if (holdCounter > 0)
                --holdCounter;
            else
                open = false;
        }

        const auto target = open ? 1.0f : 0.0f;
        const auto opened = openCoef * gain + (1.0f - openCoef) * target;
        const auto closed = closeCoef * gain + (1.0f - closeCoef) * target;
        gain = target > gain ? opened : closed;
        gains[i] = gain;
    }

    gate.envelope = envelope;
    gate.gain = gain;
    gate.holdCounter = holdCounter;
    gate.open = open;
}

bool VarnokAudioProcessor::inBlockForm() const noexcept
{
    return amplifier.getCodePath() == OversampledAmplifier::CodePath::avx2;
}

void VarnokAudioProcessor::runAmplifier (int numSamples)
{
    auto* mono = monoBuffer.getWritePointer (0);

    // Pre-filters at the base rate: channel 0 the distortion path, channel 1 the clean path.
    pathBuffer.copyFrom (0, 0, mono, numSamples);
    pathBuffer.copyFrom (1, 0, mono, numSamples);
    preFilters.process (pathBuffer.getWritePointer (0), numSamples, inBlockForm());
    cleanPreFilters.process (pathBuffer.getWritePointer (1), numSamples, inBlockForm());

    const auto g = gainValue->load() / 10.0f;
    OversampledAmplifier::Settings settings;
    settings.driveGain = juce::Decibels::decibelsToGain (56.0f * g + 8.0f);
    settings.stage2Drive = 16.0f * g + 2.0f;
    settings.cleanDriveGain = juce::Decibels::decibelsToGain (24.0f * g - 6.0f);
    settings.cleanOutputGain = 7.0f * juce::Decibels::decibelsToGain (cleanLevelValue->load()) / std::sqrt (settings.cleanDriveGain);
    const auto [mixStart, mixEnd] = advance (cleanOnRamp, isOn (cleanOnValue) ? 1.0f : 0.0f, numSamples);
    settings.mixStart = mixStart;
    settings.mixEnd = mixEnd;

    amplifier.process (pathBuffer.getReadPointer (0), pathBuffer.getReadPointer (1), mono, numSamples, settings);
}

void VarnokAudioProcessor::runCabinet (int numSamples)
{
    if (! isOn (cabValue))
        return;

    convolution.process (monoBuffer.getWritePointer (0), numSamples, cabinetLoader.isReady(), [this] (float* samples, int n)
    {
        Biquad::process (samples, n, fallbackHighPass, fallbackLowPass1, fallbackLowPass2);
    });
}

void VarnokAudioProcessor::runEffects (int numSamples)
{
    const auto* mono = monoBuffer.getReadPointer (0);
    auto* doubledL = doublerBuffer.getWritePointer (0);
    auto* doubledR = doublerBuffer.getWritePointer (1);
    auto* left = stereoBuffer.getWritePointer (0);
    auto* right = stereoBuffer.getWritePointer (1);

    const auto doublerMix = advance (doublerMixRamp, isOn (doublerOnValue) ? 1.0f : 0.0f, numSamples);
    doubler.process (mono, doubledL, doubledR, numSamples, doublerWidthValue->load() / 100.0f,
                     doublerMix.first, doublerMix.second);

    const auto chorusLevel = advance (chorusMixRamp, isOn (chorusOnValue) ? chorusMixValue->load() / 100.0f : 0.0f, numSamples);
    chorus.process (doubledL, doubledR, left, right, numSamples, chorusRateValue->load(), chorusDepthValue->load(),
                    chorusLevel.first, chorusLevel.second);

    const auto delayMix = advance (delayMixRamp, isOn (delayOnValue) ? delayMixValue->load() / 100.0f : 0.0f, numSamples);
    pingPongDelay.process (left, right, numSamples, delayTimeValue->load(), delayFeedbackValue->load() / 100.0f,
                           1.2f * delayMix.first, 1.2f * delayMix.second);

    const auto reverbMix = advance (reverbMixRamp, isOn (reverbOnValue) ? reverbMixValue->load() / 100.0f : 0.0f, numSamples);
    reverb.process (left, right, numSamples, reverbDecayValue->load(), reverbMix.first, reverbMix.second);
}

void VarnokAudioProcessor::runBypassAndLimiter (int numSamples)
{
    auto* left = stereoBuffer.getWritePointer (0);
    auto* right = stereoBuffer.getWritePointer (1);
    const auto* dry = dryBuffer.getReadPointer (0);

    bypassRamp.setTargetValue (isOn (bypassValue) ? 0.0f : 1.0f);

    if (bypassRamp.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto w = bypassRamp.getNextValue();
            left[i] = w * left[i] + (1.0f - w) * dry[i];
            right[i] = w * right[i] + (1.0f - w) * dry[i];
        }
    }
    else if (bypassRamp.getTargetValue() < 0.5f)
    {
        juce::FloatVectorOperations::copy (left, dry, numSamples);
        juce::FloatVectorOperations::copy (right, dry, numSamples);
    }

    // The limiter in locals through the chunk: the output stores could alias its fields, and
    // its gain's recurrence would go through memory every sample. In runs: the targets side by
    // side, then the gain's recurrence alone, then the gains applied side by side.
    const auto threshold = limiterThreshold, attackCoef = limiterAttackCoef, releaseCoef = limiterReleaseCoef;
    auto gain = limiterGain;
    auto blockMin = 1.0f;
    constexpr int run = 64;

    for (int start = 0; start < numSamples; start += run)
    {
        const auto count = juce::jmin (run, numSamples - start);
        auto* l = left + start;
        auto* r = right + start;
        float gains[run];

        // threshold / peak above the threshold, exactly 1 at or below it.
        for (int i = 0; i < count; ++i)
            gains[i] = threshold / juce::jmax (std::abs (l[i]), std::abs (r[i]), threshold);

        for (int i = 0; i < count; ++i)
        {
            const auto target = gains[i];
            const auto attacked = attackCoef * gain + (1.0f - attackCoef) * target;
            const auto released = releaseCoef * gain + (1.0f - releaseCoef) * target;
            gain = gain > target ? attacked : released;
            gains[i] = gain;
        }

        for (int i = 0; i < count; ++i)
        {
            l[i] = softClip (gains[i] * l[i]);
            r[i] = softClip (gains[i] * r[i]);
            blockMin = juce::jmin (blockMin, gains[i]);
        }
    }

    limiterGain = gain;
    publishMinimum (limiterMinGain, blockMin);
    publishMaximum (outputPeak, juce::jmax (getAbsolutePeak (right, numSamples), getAbsolutePeak (left, numSamples)));
}

void VarnokAudioProcessor::writeOutput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto* left = stereoBuffer.getReadPointer (0);
    const auto* right = stereoBuffer.getReadPointer (1);

    if (numOutputs == 1)
    {
        auto* out = buffer.getWritePointer (0, startSample);
        juce::FloatVectorOperations::add (out, left, right, numSamples);
        juce::FloatVectorOperations::multiply (out, 0.5f, numSamples);
        return;
    }

    for (int channel = 0; channel < numOutputs; ++channel)
        buffer.copyFrom (channel, startSample, channel == 1 ? right : left, numSamples);
}

float VarnokAudioProcessor::getAbsolutePeak (const float* data, int numSamples)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, numSamples);
    return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
}

//==============================================================================
// Tone stack

void VarnokAudioProcessor::updateToneStack()
{
    using Array = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto rate = currentSampleRate;

    const auto bass = bassValue->load();
    const auto mid = midValue->load();
    const auto treble = trebleValue->load();
    const auto presence = presenceValue->load();

    // A redesign rewrites the coefficients the filter already owns (no allocation) and keeps
    // the filter's state, so turning a knob does not click. NaN counts as a change.
    const auto changed = ! (bass == lastBass && mid == lastMid && treble == lastTreble && presence == lastPresence);

    if (! (bass == lastBass))
    {
        *bassFilter.coefficients = Array::makeLowShelf (rate, designFrequency (120.0f, rate), 0.7f, knobToGain (bass, 12.0f));
        lastBass = bass;
    }

    if (! (mid == lastMid))
    {
        *midFilter.coefficients = Array::makePeakFilter (rate, designFrequency (700.0f, rate), 0.9f, knobToGain (mid, 12.0f));
        lastMid = mid;
    }

    if (! (treble == lastTreble))
    {
        *trebleFilter.coefficients = Array::makeHighShelf (rate, designFrequency (2800.0f, rate), 0.7f, knobToGain (treble, 12.0f));
        lastTreble = treble;
    }

    if (! (presence == lastPresence))
    {
        *presenceFilter.coefficients = Array::makePeakFilter (rate, designFrequency (4500.0f, rate), 0.7f, knobToGain (presence, 10.0f));
        lastPresence = presence;
    }

    if (changed)
        toneStack.design ({ &bassFilter, &midFilter, &trebleFilter, &presenceFilter }, true);
}

float VarnokAudioProcessor::knobToGain (float knob, float rangeDb)
{
    return juce::Decibels::decibelsToGain ((knob - 5.0f) / 5.0f * rangeDb);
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
