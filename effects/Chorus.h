#pragma once

#include "effects/DelayBuffer.h"
#include "effects/SineRun.h"
#include "effects/StageCodePath.h"

// Stereo chorus: each channel feeds its own short line, read at delays swept in opposite
// directions by one sine. The band-limited wet voices are widened through mid/side and added to
// the dry signal, normalised so that switching the chorus on does not raise the loudness.
class Chorus : public StageCodePath
{
public:
    void prepare (double newSampleRate);

    // The level (the chorus mix) moves linearly from levelStart to levelEnd across the chunk;
    // at level 0 the outputs are the inputs.
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int numSamples, float rateHz, float depth, float levelStart, float levelEnd);

private:
    // process, built for AVX2 and FMA, and the body that both builds inline.
    void processAvx2 (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      int numSamples, float rateHz, float depth, float levelStart, float levelEnd);
    void processSamples (const float* inLeft, const float* inRight, float* outLeft,
                         float* outRight, int numSamples, float rateHz, float depth, float levelStart, float levelEnd);

    double sampleRate = 48000.0;
    SineRun lfo;
    DelayBuffer leftLine, rightLine;
    float lowCutStateLeft = 0.0f, lowCutStateRight = 0.0f;
    float highCutStateLeft = 0.0f, highCutStateRight = 0.0f;
    float lowCutCoef = 0.0f, highCutCoef = 0.0f;

    // Samples worked per pass.
    static constexpr int maxRun = 256;
    int runLength = 1;
};
