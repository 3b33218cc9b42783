#include "processor/chain/SignalChain.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "processor/Avx2Target.h"

//==============================================================================
// Parameters

SignalChain::Parameters SignalChain::Parameters::fromIds (const std::function<const std::atomic<float>* (const char* id)>& find)
{
    auto get = [&find] (const char* id)
    {
        const auto* value = find (id);
        jassert (value != nullptr);
        return value;
    };

    Parameters p;
    p.inputValue         = get ("input");
    p.gateValue          = get ("gate");
    p.gainValue          = get ("gain");
    p.bassValue          = get ("bass");
    p.midValue           = get ("mid");
    p.trebleValue        = get ("treble");
    p.presenceValue      = get ("presence");
    p.volumeValue        = get ("volume");
    p.cabValue           = get ("cab");
    p.bypassValue        = get ("bypass");
    p.chorusOnValue      = get ("chorusOn");
    p.chorusRateValue    = get ("chorusRate");
    p.chorusDepthValue   = get ("chorusDepth");
    p.chorusMixValue     = get ("chorusMix");
    p.doublerOnValue     = get ("doublerOn");
    p.doublerWidthValue  = get ("doublerWidth");
    p.compOnValue        = get ("compOn");
    p.compSustainValue   = get ("compSustain");
    p.compAttackValue    = get ("compAttack");
    p.compLevelValue     = get ("compLevel");
    p.compBlendValue     = get ("compBlend");
    p.cleanOnValue       = get ("cleanOn");
    p.cleanLevelValue    = get ("cleanLevel");
    p.reverbOnValue      = get ("reverbOn");
    p.reverbDecayValue   = get ("reverbDecay");
    p.reverbMixValue     = get ("reverbMix");
    p.delayOnValue       = get ("delayOn");
    p.delayMixValue      = get ("delayMix");
    p.delayTimeValue     = get ("delayTime");
    p.delayFeedbackValue = get ("delayFeedback");
    return p;
}

SignalChain::SignalChain (const Parameters& parametersToRead)
    : parameters (parametersToRead)
{
}

float SignalChain::designFrequency (float hz, double rate)
{
    return juce::jmin (hz, static_cast<float> (0.45 * rate));
}

int SignalChain::selectedInputChannel (const std::atomic<float>* inputValue, int numInputChannels)
{
    return juce::jlimit (0, numInputChannels - 1, static_cast<int> (inputValue->load()));
}

int SignalChain::getLatencySamples() const
{
    // Fixed by the oversampler's design, known before any preparation.
    return static_cast<int> (std::lround (amplifier.getLatencyInSamples()));
}

//==============================================================================
// Preparation

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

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

void SignalChain::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlock = juce::jmax (1, maxBlockSize);

    const auto rate = sampleRate;

    auto design = [] (Filter& filter, Coefficients::Ptr coefficients)
    {
        filter.coefficients = std::move (coefficients);
        filter.reset();
    };

    monoBuffer.setSize (1, maxBlock);
    dryBuffer.setSize (1, maxBlock);
    stereoBuffer.setSize (2, maxBlock);
    doublerBuffer.setSize (2, maxBlock);
    cleanPathBuffer.setSize (1, maxBlock);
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

    amplifier.prepare (rate, maxBlock);
    dryDelay.prepare (1, getLatencySamples());

    design (preHighPass, Coefficients::makeHighPass (rate, designFrequency (100.0f, rate), 0.707f));
    design (prePeak, Coefficients::makePeakFilter (rate, designFrequency (900.0f, rate), 0.8f, std::pow (10.0f, 0.15f)));
    design (preLowPass, Coefficients::makeLowPass (rate, designFrequency (6500.0f, rate), 0.707f));
    design (cleanPreHighPass, Coefficients::makeHighPass (rate, designFrequency (70.0f, rate), 0.707f));
    preFilters.design ({ &preHighPass, &prePeak, &preLowPass });
    cleanPreFilters.design ({ &cleanPreHighPass });

    compressor.prepare (rate);

    startRamp (compOnRamp, rate, 0.03, isOn (parameters.compOnValue) ? 1.0f : 0.0f);
    startRamp (cleanOnRamp, rate, 0.04, isOn (parameters.cleanOnValue) ? 1.0f : 0.0f);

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
    doublerRest.clear();
    chorusRest.clear();
    delayRest.clear();
    reverbRest.clear();

    for (auto* ramp : { &delayMixRamp, &doublerMixRamp, &chorusMixRamp, &reverbMixRamp })
        startRamp (*ramp, rate, 0.05, 0.0f);

    startRamp (volumeRamp, rate, 0.05, juce::Decibels::decibelsToGain (parameters.volumeValue->load() - 12.0f));

    limiterAttackCoef = timeConstant (0.0003, rate);
    limiterReleaseCoef = timeConstant (0.12, rate);
    limiterGain = 1.0f;

    startRamp (bypassRamp, rate, 0.02, isOn (parameters.bypassValue) ? 0.0f : 1.0f);
}

//==============================================================================
// A chunk

namespace
{
// Ramp protocol of the effect stages: the value at the start of the chunk and at its end.
std::pair<float, float> advance (juce::SmoothedValue<float>& ramp, float target, int numSamples)
{
    ramp.setTargetValue (target);
    const auto start = ramp.getCurrentValue();
    ramp.skip (numSamples);
    return { start, ramp.getCurrentValue() };
}

constexpr float clipPoint = 0.9f;

float softClip (float y)
{
    const auto magnitude = std::abs (y);

    if (magnitude <= clipPoint)
        return y;

    const auto clipped = clipPoint + 0.1f * std::tanh ((magnitude - clipPoint) / 0.1f);
    return y < 0.0f ? -clipped : clipped;
}

// Four samples side by side, in one SSE register; each lane does the scalar code's arithmetic,
// so the results are the same bits.
using Lanes = float __attribute__ ((vector_size (16)));
using LaneMask = std::int32_t __attribute__ ((vector_size (16)));
constexpr int numLanes = 4;

QUELLAR_ALWAYS_INLINE Lanes loadLanes (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

QUELLAR_ALWAYS_INLINE void storeLanes (float* p, Lanes v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

QUELLAR_ALWAYS_INLINE Lanes absLanes (Lanes v) noexcept
{
    return (Lanes) ((LaneMask) v & 0x7fffffff);
}

QUELLAR_ALWAYS_INLINE bool anyLane (LaneMask m) noexcept
{
    std::int32_t any = 0;

    for (int i = 0; i < numLanes; ++i)
        any |= m[i];

    return any != 0;
}

// Whether no sample of either channel lies above the limit (NaN counts as above), with the
// largest magnitude seen carried in peak, which means something only while the answer is yes.
QUELLAR_ALWAYS_INLINE bool allWithin (const float* l, const float* r, int count, float limit, Lanes& peak) noexcept
{
    LaneMask outside {};
    int i = 0;

    for (; i + numLanes <= count; i += numLanes)
    {
        const auto a = absLanes (loadLanes (l + i)), b = absLanes (loadLanes (r + i));
        outside |= ~((a <= limit) & (b <= limit));
        peak = peak < a ? a : peak;
        peak = peak < b ? b : peak;
    }

    auto within = ! anyLane (outside);

    for (; i < count; ++i)
    {
        const auto a = std::abs (l[i]), b = std::abs (r[i]);
        within = within && a <= limit && b <= limit;
        peak[0] = juce::jmax (peak[0], a, b);
    }

    return within;
}

// The largest magnitude in either channel, NaN passed over as jmax does; in line rather than
// the framework's minimum and maximum, whose calls cost more than a short chunk's samples.
QUELLAR_ALWAYS_INLINE float absolutePeak (const float* l, const float* r, int count) noexcept
{
    Lanes peak {};
    int i = 0;

    for (; i + numLanes <= count; i += numLanes)
    {
        const auto a = absLanes (loadLanes (l + i)), b = absLanes (loadLanes (r + i));
        peak = peak < a ? a : peak;
        peak = peak < b ? b : peak;
    }

    auto largest = 0.0f;

    for (int k = 0; k < numLanes; ++k)
        largest = juce::jmax (largest, peak[k]);

    for (; i < count; ++i)
        largest = juce::jmax (largest, std::abs (l[i]), std::abs (r[i]));

    return largest;
}
} // namespace

SignalChain::Meters SignalChain::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                               int numInputs, int numOutputs, bool cabinetReady)
{
    jassert (numSamples <= maxBlock);
    auto* mono = monoBuffer.getWritePointer (0);
    Meters meters;

    // The effect stages run the same build as the amplifier: AVX2 and FMA where it does.
    for (StageCodePath* stage : { static_cast<StageCodePath*> (&compressor), static_cast<StageCodePath*> (&doubler),
                                  static_cast<StageCodePath*> (&chorus), static_cast<StageCodePath*> (&pingPongDelay),
                                  static_cast<StageCodePath*> (&reverb) })
        stage->setAvx2 (inBlockForm());

    // Known before the input is taken: the dry side is only copied where it is heard.
    bypassRamp.setTargetValue (isOn (parameters.bypassValue) ? 0.0f : 1.0f);

    meters.inputPeak = selectInput (buffer, startSample, numSamples, numInputs);

    runNoiseGate (numSamples);

    // Once faded out, the compressor is not called at all and its state rests.
    const auto compTarget = isOn (parameters.compOnValue) ? 1.0f : 0.0f;
    compOnRamp.setTargetValue (compTarget);

    if (compOnRamp.isSmoothing() || compTarget > 0.0f)
    {
        const auto [mixStart, mixEnd] = advance (compOnRamp, compTarget, numSamples);
        compressor.process (mono, numSamples, parameters.compSustainValue->load(), parameters.compAttackValue->load(),
                            parameters.compLevelValue->load(), parameters.compBlendValue->load() / 100.0f, mixStart, mixEnd);
    }

    runAmplifier (numSamples);

    updateToneStack();
    // Gains of exactly 1 leave every sample as it is.
    if (! gateAtUnity)
        juce::FloatVectorOperations::multiply (mono, gateGains.data(), numSamples);
    toneStack.process (mono, numSamples, BlockCascade::blockForm (inBlockForm()));

    runCabinet (numSamples, cabinetReady);

    volumeRamp.setTargetValue (volumeGain (parameters.volumeValue->load() - 12.0f));
    volumeRamp.applyGain (mono, numSamples);

    runEffects (numSamples);
    runBypassAndLimiter (numSamples, meters);
    writeOutput (buffer, startSample, numSamples, numOutputs);
    return meters;
}

float SignalChain::selectInput (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numInputs)
{
    auto* mono = monoBuffer.getWritePointer (0);
    auto peak = 0.0f;

    if (numInputs > 0)
    {
        const auto channel = selectedInputChannel (parameters.inputValue, numInputs);
        const auto* in = buffer.getReadPointer (channel, startSample);

        // sanitise() four at a time, with the peak of what it lets through (never NaN).
        Lanes peaks {};
        int i = 0;

        for (; i + numLanes <= numSamples; i += numLanes)
        {
            const auto x = loadLanes (in + i);
            const auto finite = ((LaneMask) x & 0x7f800000) != 0x7f800000;
            const auto limited = x < -inputLimit ? -inputLimit : (inputLimit < x ? inputLimit : x);
            const auto y = (Lanes) ((LaneMask) limited & finite);
            storeLanes (mono + i, y);
            const auto a = absLanes (y);
            peaks = peaks < a ? a : peaks;
        }

        for (; i < numSamples; ++i)
        {
            mono[i] = sanitise (in[i]);
            peak = juce::jmax (peak, std::abs (mono[i]));
        }

        for (int k = 0; k < numLanes; ++k)
            peak = juce::jmax (peak, peaks[k]);
    }
    else
    {
        juce::FloatVectorOperations::clear (mono, numSamples);
    }

    // Unheard, the dry side only needs its history for when the bypass is switched on.
    if (bypassRamp.isSmoothing() || bypassRamp.getTargetValue() < 0.5f)
    {
        auto* dry = dryBuffer.getWritePointer (0);
        juce::FloatVectorOperations::copy (dry, mono, numSamples);
        dryDelay.process (0, dry, numSamples);
    }
    else
    {
        dryDelay.push (0, mono, numSamples);
    }

    return peak;
}

void SignalChain::runNoiseGate (int numSamples)
{
    auto& gate = noiseGate;
    const auto threshold = parameters.gateValue->load();
    gate.enabled = threshold > -89.5f;
    gate.openThreshold = gateOpenGain (threshold);
    gate.closeThreshold = gateCloseGain (threshold - 6.0f);

    auto* gains = gateGains.data();

    if (! gate.enabled)
    {
        std::fill (gains, gains + numSamples, 1.0f);
        gateAtUnity = true;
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

    auto follow = [&] (int i)
    {
        // Both candidates first, then the choice: the same arithmetic with a shorter chain from
        // one sample's value to the next.
        const auto x = std::abs (mono[i]);
        const auto attacked = attackCoef * envelope + (1.0f - attackCoef) * x;
        const auto released = releaseCoef * envelope + (1.0f - releaseCoef) * x;
        envelope = x > envelope ? attacked : released;
    };

    auto step = [&] (int i)
    {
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
    };

    auto atUnity = true;

    for (int i = 0; i < numSamples;)
    {
        // Open with its gain settled, the gate stays so while the envelope is above the open
        // threshold: the target is 1, and the gain stays exactly 1 (a coefficient and its
        // complement to 1 sum to exactly 1) or where the opening's rounding stopped it below.
        if (open && (gain == 1.0f || (gain < 1.0f && openCoef * gain + (1.0f - openCoef) * 1.0f == gain)))
        {
            const auto from = i;

            for (; i < numSamples; ++i)
            {
                follow (i);

                if (! (envelope > openThreshold))
                    break;

                gains[i] = gain;
            }

            if (i > from)
            {
                holdCounter = holdSamples;
                atUnity = atUnity && gain == 1.0f;
            }

            if (i == numSamples)
                break;
        }
        else
        {
            follow (i);
        }

        step (i);
        atUnity = atUnity && gain == 1.0f;
        ++i;
    }

    gateAtUnity = atUnity;

    gate.envelope = envelope;
    gate.gain = gain;
    gate.holdCounter = holdCounter;
    gate.open = open;
}

bool SignalChain::inBlockForm() const noexcept
{
    return amplifier.getCodePath() == OversampledAmplifier::CodePath::avx2;
}

void SignalChain::runAmplifier (int numSamples)
{
    auto* mono = monoBuffer.getWritePointer (0);

    // Pre-filters at the base rate: the distortion path in place, the clean path on a copy; the
    // amplifier may write its mix over the distortion path.
    auto* clean = cleanPathBuffer.getWritePointer (0);
    juce::FloatVectorOperations::copy (clean, mono, numSamples);
    preFilters.process (mono, numSamples, BlockCascade::blockForm (inBlockForm()));
    cleanPreFilters.process (clean, numSamples, BlockCascade::blockForm (inBlockForm()));

    const auto g = parameters.gainValue->load() / 10.0f;
    OversampledAmplifier::Settings settings;
    settings.driveGain = driveGain (56.0f * g + 8.0f);
    settings.stage2Drive = 16.0f * g + 2.0f;
    settings.cleanDriveGain = cleanDriveGain (24.0f * g - 6.0f);
    settings.cleanOutputGain = 7.0f * cleanLevelGain (parameters.cleanLevelValue->load()) / std::sqrt (settings.cleanDriveGain);
    const auto [mixStart, mixEnd] = advance (cleanOnRamp, isOn (parameters.cleanOnValue) ? 1.0f : 0.0f, numSamples);
    settings.mixStart = mixStart;
    settings.mixEnd = mixEnd;

    amplifier.process (mono, clean, mono, numSamples, settings);
}

void SignalChain::runCabinet (int numSamples, bool cabinetReady)
{
    if (! isOn (parameters.cabValue))
        return;

    convolution.process (monoBuffer.getWritePointer (0), numSamples, cabinetReady, [this] (float* samples, int n)
    {
        Biquad::process (samples, n, fallbackHighPass, fallbackLowPass1, fallbackLowPass2);
    });
}

void SignalChain::runEffects (int numSamples)
{
    const auto* mono = monoBuffer.getReadPointer (0);
    auto* doubledL = doublerBuffer.getWritePointer (0);
    auto* doubledR = doublerBuffer.getWritePointer (1);
    auto* left = stereoBuffer.getWritePointer (0);
    auto* right = stereoBuffer.getWritePointer (1);
    const auto atRest = [] (std::pair<float, float> mix) { return mix.first == 0.0f && mix.second == 0.0f; };

    // Each stage at rest leaves its signal as it is (the doubler and the chorus copy their inputs
    // to their outputs): its input joins its batch, which runs before the stage is heard again.
    const auto doublerMix = advance (doublerMixRamp, isOn (parameters.doublerOnValue) ? 1.0f : 0.0f, numSamples);
    const RestingBatch<1, 1>::Values doublerSettings { parameters.doublerWidthValue->load() / 100.0f };
    const auto restDoubler = [this] (auto& in, int n, const auto& s)
    {
        doubler.process (in[0], restingOutput[0], restingOutput[1], n, s[0], 0.0f, 0.0f);
    };

    if (doublerRest.rest (atRest (doublerMix), { mono }, numSamples, doublerSettings, restDoubler))
    {
        std::copy (mono, mono + numSamples, doubledL);
        std::copy (mono, mono + numSamples, doubledR);
    }
    else
    {
        doubler.process (mono, doubledL, doubledR, numSamples, doublerSettings[0], doublerMix.first, doublerMix.second);
    }

    const auto chorusLevel = advance (chorusMixRamp, isOn (parameters.chorusOnValue) ? parameters.chorusMixValue->load() / 100.0f : 0.0f, numSamples);
    const RestingBatch<2, 2>::Values chorusSettings { parameters.chorusRateValue->load(), parameters.chorusDepthValue->load() };
    const auto restChorus = [this] (auto& in, int n, const auto& s)
    {
        chorus.process (in[0], in[1], restingOutput[0], restingOutput[1], n, s[0], s[1], 0.0f, 0.0f);
    };

    if (chorusRest.rest (atRest (chorusLevel), { doubledL, doubledR }, numSamples, chorusSettings, restChorus))
    {
        std::copy (doubledL, doubledL + numSamples, left);
        std::copy (doubledR, doubledR + numSamples, right);
    }
    else
    {
        chorus.process (doubledL, doubledR, left, right, numSamples, chorusSettings[0], chorusSettings[1], chorusLevel.first,
                        chorusLevel.second);
    }

    const auto delayMix = advance (delayMixRamp, isOn (parameters.delayOnValue) ? parameters.delayMixValue->load() / 100.0f : 0.0f, numSamples);
    const RestingBatch<2, 2>::Values delaySettings { parameters.delayTimeValue->load(), parameters.delayFeedbackValue->load() / 100.0f };
    const auto restDelay = [this] (auto& in, int n, const auto& s) { pingPongDelay.process (in[0], in[1], n, s[0], s[1], 0.0f, 0.0f); };

    if (! delayRest.rest (atRest (delayMix), { left, right }, numSamples, delaySettings, restDelay))
        pingPongDelay.process (left, right, numSamples, delaySettings[0], delaySettings[1], 1.2f * delayMix.first, 1.2f * delayMix.second);

    const auto reverbMix = advance (reverbMixRamp, isOn (parameters.reverbOnValue) ? parameters.reverbMixValue->load() / 100.0f : 0.0f, numSamples);
    const RestingBatch<2, 1>::Values reverbSettings { parameters.reverbDecayValue->load() };
    const auto restReverb = [this] (auto& in, int n, const auto& s) { reverb.process (in[0], in[1], n, s[0], 0.0f, 0.0f); };

    if (! reverbRest.rest (atRest (reverbMix), { left, right }, numSamples, reverbSettings, restReverb))
        reverb.process (left, right, numSamples, reverbSettings[0], reverbMix.first, reverbMix.second);
}

void SignalChain::runBypassAndLimiter (int numSamples, Meters& meters)
{
    auto* left = stereoBuffer.getWritePointer (0);
    auto* right = stereoBuffer.getWritePointer (1);
    const auto* dry = dryBuffer.getReadPointer (0);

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

    // At rest, with no sample above the threshold, every target is exactly 1, and a gain that
    // has settled under such targets stays as it is: exactly 1 (a coefficient and its complement
    // to 1 sum to exactly 1), or the value just below where the release's rounding stops it.
    // Such a run is only looked at, and scaled by a settled gain below 1; the soft clip passes
    // it all, since nothing is beyond its point. The peak found on the way, scaled, is the
    // output's: rounding keeps the order of magnitudes.
    const auto restPossible = threshold <= clipPoint;
    auto everyRunAtRest = true;
    Lanes peak {};

    for (int start = 0; start < numSamples; start += run)
    {
        const auto count = juce::jmin (run, numSamples - start);
        auto* l = left + start;
        auto* r = right + start;

        if (restPossible && gain <= 1.0f && releaseCoef * gain + (1.0f - releaseCoef) * 1.0f == gain
            && allWithin (l, r, count, threshold, peak))
        {
            if (gain != 1.0f)
            {
                int i = 0;

                for (; i + numLanes <= count; i += numLanes)
                {
                    storeLanes (l + i, gain * loadLanes (l + i));
                    storeLanes (r + i, gain * loadLanes (r + i));
                }

                for (; i < count; ++i)
                {
                    l[i] *= gain;
                    r[i] *= gain;
                }

                blockMin = juce::jmin (blockMin, gain);
            }

            continue;
        }

        everyRunAtRest = false;
        float gains[run];

        // threshold / peak above the threshold, exactly 1 at or below it; four at a time, each
        // lane choosing as jmax (a, b, c) does.
        int n = 0;

        for (; n + numLanes <= count; n += numLanes)
        {
            const auto a = absLanes (loadLanes (l + n)), b = absLanes (loadLanes (r + n));
            const auto ab = a < b ? b : a;
            const auto largest = ab < threshold ? Lanes {} + threshold : ab;
            storeLanes (gains + n, threshold / largest);
        }

        for (; n < count; ++n)
            gains[n] = threshold / juce::jmax (std::abs (l[n]), std::abs (r[n]), threshold);

        for (int i = 0; i < count; ++i)
        {
            const auto target = gains[i];
            const auto attacked = attackCoef * gain + (1.0f - attackCoef) * target;
            const auto released = releaseCoef * gain + (1.0f - releaseCoef) * target;
            gain = gain > target ? attacked : released;
            gains[i] = gain;
        }

        // Four at a time, the exact soft clip only for four with a sample beyond its point
        // (or NaN, which it turns into its own NaN). The minimum skips NaN as jmin does.
        Lanes lowest = Lanes {} + 1.0f;
        int i = 0;

        for (; i + numLanes <= count; i += numLanes)
        {
            const auto g = loadLanes (gains + i);
            const auto yl = g * loadLanes (l + i), yr = g * loadLanes (r + i);
            lowest = g < lowest ? g : lowest;

            if (anyLane (~((absLanes (yl) <= clipPoint) & (absLanes (yr) <= clipPoint))))
            {
                for (int k = 0; k < numLanes; ++k)
                {
                    l[i + k] = softClip (yl[k]);
                    r[i + k] = softClip (yr[k]);
                }
            }
            else
            {
                storeLanes (l + i, yl);
                storeLanes (r + i, yr);
            }
        }

        for (int k = 0; k < numLanes; ++k)
            blockMin = juce::jmin (blockMin, lowest[k]);

        for (; i < count; ++i)
        {
            l[i] = softClip (gains[i] * l[i]);
            r[i] = softClip (gains[i] * r[i]);
            blockMin = juce::jmin (blockMin, gains[i]);
        }
    }

    limiterGain = gain;
    meters.limiterMinGain = blockMin;

    if (everyRunAtRest)
    {
        // Nothing is NaN here, so the largest magnitude is what the minimum and maximum give.
        auto largest = 0.0f;

        for (int k = 0; k < numLanes; ++k)
            largest = juce::jmax (largest, peak[k]);

        meters.outputPeak = gain * largest;
    }
    else
    {
        meters.outputPeak = absolutePeak (left, right, numSamples);
    }
}

void SignalChain::writeOutput (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numOutputs)
{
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

//==============================================================================
// Tone stack

void SignalChain::updateToneStack()
{
    using Array = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto rate = sampleRate;

    const auto bass = parameters.bassValue->load();
    const auto mid = parameters.midValue->load();
    const auto treble = parameters.trebleValue->load();
    const auto presence = parameters.presenceValue->load();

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

float SignalChain::knobToGain (float knob, float rangeDb)
{
    return juce::Decibels::decibelsToGain ((knob - 5.0f) / 5.0f * rangeDb);
}

