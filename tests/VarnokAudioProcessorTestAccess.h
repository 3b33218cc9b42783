#pragma once

#include "processor/VarnokAudioProcessor.h"

// Lets tests read the processor's private state; the processor names this struct its friend.
struct VarnokAudioProcessorTestAccess
{
    static int maxBlock (const VarnokAudioProcessor& p)          { return p.maxBlock; }
    static int loadedCabIndex (const VarnokAudioProcessor& p)    { return p.loadedCabIndex; }
    static bool irReady (const VarnokAudioProcessor& p)          { return p.irReady.load(); }
    static juce::File externalIrPath (const VarnokAudioProcessor& p) { return p.getExternalIrPath(); }
    static void setExternalIrPath (VarnokAudioProcessor& p, const juce::File& f) { p.setExternalIrPath (f); }
    static void setLoadedCabIndex (VarnokAudioProcessor& p, int index) { p.loadedCabIndex = index; }
    static juce::File loadedExternalIrPath (const VarnokAudioProcessor& p) { return p.loadedExternalIrPath; }
    static juce::dsp::Convolution& convolution (VarnokAudioProcessor& p) { return p.convolution; }
};
