#pragma once

#include "processor/VarnokAudioProcessor.h"
#include "tests/CabinetResponses.h"

#include <vector>

// Lets tests read the processor's private state; the processor names this struct its friend.
struct VarnokAudioProcessorTestAccess
{
    static int maxBlock (const VarnokAudioProcessor& p)          { return p.maxBlock; }
    static int loadedCabIndex (const VarnokAudioProcessor& p)    { return p.cabinetLoader.getLoadedIndex(); }
    static bool irReady (const VarnokAudioProcessor& p)          { return p.cabinetLoader.isReady(); }
    static juce::File externalIrPath (const VarnokAudioProcessor& p) { return p.getExternalIrPath(); }
    static void setExternalIrPath (VarnokAudioProcessor& p, const juce::File& f) { p.cabinetLoader.setPath (f); }
    static void setLoadedCabIndex (VarnokAudioProcessor& p, int index) { p.cabinetLoader.setLoadedIndex (index); }
    static juce::File loadedExternalIrPath (const VarnokAudioProcessor& p) { return p.cabinetLoader.getLoadedPath(); }
    static CabinetLoader& cabinetLoader (VarnokAudioProcessor& p) { return p.cabinetLoader; }

    static CabinetConvolver& convolution (VarnokAudioProcessor& p) { return p.convolution; }

    // Waits for the engine of the newest response, as the audio thread takes it.
    static PartitionedConvolution* awaitCabinet (VarnokAudioProcessor& p) { return awaitEngine (p.convolution, p.maxBlock); }

    // Amplifier
    static NoiseGate noiseGate (const VarnokAudioProcessor& p)   { return p.noiseGate; }
    static float gateGain (const VarnokAudioProcessor& p, int i) { return p.gateGains[(size_t) i]; }
    static float limiterGain (const VarnokAudioProcessor& p)     { return p.limiterGain; }

    // The distortion path's filters: before the oversampler, and at the oversampled rate.
    static std::vector<Biquad*> baseRateDriveFilters (VarnokAudioProcessor& p)
    {
        return { &p.preHighPass, &p.prePeak, &p.preLowPass };
    }

    static std::vector<Biquad*> oversampledDriveFilters (VarnokAudioProcessor& p)
    {
        auto& a = p.amplifier;
        return { &a.interStageHighPass, &a.interStageLowPass, &a.postHighPass, &a.postLowPass, &a.postPeak };
    }

    static OversampledAmplifier& amplifier (VarnokAudioProcessor& p) { return p.amplifier; }

    // The tone filters in chain order: bass, mid, treble, presence.
    static Biquad& toneFilter (VarnokAudioProcessor& p, int band)
    {
        Biquad* filters[] = { &p.bassFilter, &p.midFilter, &p.trebleFilter, &p.presenceFilter };
        return *filters[band];
    }
};
