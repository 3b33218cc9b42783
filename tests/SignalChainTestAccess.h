#pragma once

#include <algorithm>

#include "processor/chain/SignalChain.h"

// Lets tests read the chain's private state; the chain names this struct its friend.
struct SignalChainTestAccess
{
    static CabinetConvolver& convolution (SignalChain& c)  { return c.convolution; }
    static NoiseGate noiseGate (const SignalChain& c)      { return c.noiseGate; }
    static float gateGain (const SignalChain& c, int i)    { return c.gateGains[(size_t) i]; }
    static float limiterGain (const SignalChain& c)        { return c.limiterGain; }
    static OversampledAmplifier& amplifier (SignalChain& c) { return c.amplifier; }

    // The bypass crossfade and the limiter alone, in place on a stereo chunk of a prepared chain.
    static SignalChain::Meters limit (SignalChain& c, float* left, float* right, int numSamples)
    {
        c.stereoBuffer.copyFrom (0, 0, left, numSamples);
        c.stereoBuffer.copyFrom (1, 0, right, numSamples);
        SignalChain::Meters meters;
        c.runBypassAndLimiter (numSamples, meters);
        std::copy_n (c.stereoBuffer.getReadPointer (0), numSamples, left);
        std::copy_n (c.stereoBuffer.getReadPointer (1), numSamples, right);
        return meters;
    }

    // The distortion path's filters before the oversampler.
    static std::vector<Biquad*> baseRateDriveFilters (SignalChain& c) { return { &c.preHighPass, &c.prePeak, &c.preLowPass }; }

    // The tone filters in chain order: bass, mid, treble, presence.
    static Biquad& toneFilter (SignalChain& c, int band)
    {
        Biquad* filters[] = { &c.bassFilter, &c.midFilter, &c.trebleFilter, &c.presenceFilter };
        return *filters[band];
    }
};
