#pragma once

#include "processor/VarnokAudioProcessor.h"
#include "tests/CabinetResponses.h"
#include "tests/SignalChainTestAccess.h"

#include <vector>

// Lets tests read the processor's private state; the processor names this struct its friend.
// What belongs to the signal chain is read through the chain's own access.
struct VarnokAudioProcessorTestAccess
{
    using Chain = SignalChainTestAccess;

    static SignalChain& chain (VarnokAudioProcessor& p)             { return p.chain; }
    static const SignalChain& chain (const VarnokAudioProcessor& p) { return p.chain; }

    static int maxBlock (const VarnokAudioProcessor& p)          { return p.chain.getMaxBlock(); }
    static int loadedCabIndex (const VarnokAudioProcessor& p)    { return p.cabinetLoader.getLoadedIndex(); }
    static bool irReady (const VarnokAudioProcessor& p)          { return p.cabinetLoader.isReady(); }
    static juce::File externalIrPath (const VarnokAudioProcessor& p) { return p.getExternalIrPath(); }
    static void setExternalIrPath (VarnokAudioProcessor& p, const juce::File& f) { p.cabinetLoader.setPath (f); }
    static void setLoadedCabIndex (VarnokAudioProcessor& p, int index) { p.cabinetLoader.setLoadedIndex (index); }
    static juce::File loadedExternalIrPath (const VarnokAudioProcessor& p) { return p.cabinetLoader.getLoadedPath(); }
    static CabinetLoader& cabinetLoader (VarnokAudioProcessor& p) { return p.cabinetLoader; }

    static CabinetConvolver& convolution (VarnokAudioProcessor& p) { return Chain::convolution (p.chain); }

    // Waits for the engine of the newest response, as the audio thread takes it.
    static PartitionedConvolution* awaitCabinet (VarnokAudioProcessor& p) { return awaitEngine (convolution (p), maxBlock (p)); }

    // Amplifier
    static NoiseGate noiseGate (const VarnokAudioProcessor& p)   { return Chain::noiseGate (p.chain); }
    static float gateGain (const VarnokAudioProcessor& p, int i) { return Chain::gateGain (p.chain, i); }
    static float limiterGain (const VarnokAudioProcessor& p)     { return Chain::limiterGain (p.chain); }

    // The distortion path's filters: before the oversampler, and at the oversampled rate.
    static std::vector<Biquad*> baseRateDriveFilters (VarnokAudioProcessor& p) { return Chain::baseRateDriveFilters (p.chain); }

    static std::vector<Biquad*> oversampledDriveFilters (VarnokAudioProcessor& p)
    {
        auto& a = amplifier (p);
        return { &a.interStageHighPass, &a.interStageLowPass, &a.postHighPass, &a.postLowPass, &a.postPeak };
    }

    static OversampledAmplifier& amplifier (VarnokAudioProcessor& p) { return Chain::amplifier (p.chain); }

    // The tone filters in chain order: bass, mid, treble, presence.
    static Biquad& toneFilter (VarnokAudioProcessor& p, int band) { return Chain::toneFilter (p.chain, band); }
};
