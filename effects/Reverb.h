#pragma once

#include "effects/DelayBuffer.h"
#include "effects/StageCodePath.h"

// Room reverb on the mono sum: a 200 Hz to 8 kHz band limit, a 20 ms predelay that also gives
// three early reflections per side, six allpass diffusers and an eight-line feedback delay
// network (slowly modulated lines, Hadamard mixing, 4.8 kHz damping) that falls by 60 dB over
// 0.6 to 7 s. The wet signal is added to the input in place.
class Reverb : public StageCodePath
{
public:
    void prepare (double newSampleRate);

    // In place. The mix moves linearly from mixStart to mixEnd across the chunk.
    void process (float* left, float* right, int numSamples, float decay, float mixStart, float mixEnd);

    static constexpr int numDiffusers = 6;
    static constexpr int numLines = 8;
    static constexpr int numEarly = 3;

private:
    // process, built for AVX2 and FMA, and the body that both builds inline: the AVX2 build
    // mixes the network with its eight lines in the eight lanes of a vector.
    void processAvx2 (float* left, float* right, int numSamples, float decay, float mixStart, float mixEnd);
    template <bool linesAsLanes>
    void processSamples (float* left, float* right, int numSamples, float decay, float mixStart,
                         float mixEnd);

    void updateLineGains (float decay);

    double sampleRate = 48000.0;
    DelayBuffer predelay;
    DelayBuffer diffusers[numDiffusers];
    DelayBuffer lines[numLines];
    int predelaySamples = 0;
    int earlyLeft[numEarly] = {}, earlyRight[numEarly] = {};   // reflection taps on the predelay line
    int diffuserLength[numDiffusers] = {};
    float lineLength[numLines] = {};
    float lineGain[numLines] = {};
    float lineDampState[numLines] = {};
    double lfoPhase[numLines] = {};
    double lfoIncrement[numLines] = {};
    double runRotateCos[numLines] = {}, runRotateSin[numLines] = {};   // a whole run's step
    float modDepth = 0.0f;
    float dampCoef = 0.0f;
    float inputHighPassCoef = 0.0f;
    float inputLowPassCoef = 0.0f;
    float inputHighPassState = 0.0f;
    float inputLowPassState = 0.0f;
    float lastDecay = -1.0f;

    // The lines are read a run of samples at a time, before that run is pushed: shorter than the
    // shortest line delay, so no read reaches a sample of its own run.
    static constexpr int maxRun = 256;
    int runLength = 1;
    float lineRun[numLines][maxRun] = {};
    float lineInputRun[numLines][maxRun] = {};

    // cos and sin of n line steps, for n up to a run: sin (phase + n step) from the phase's own
    // sine and cosine in two multiply-adds, for a whole run side by side.
    float stepCos[numLines][maxRun] = {};
    float stepSin[numLines][maxRun] = {};
    float diffusedRun[maxRun] = {};
    float earlyLeftRun[maxRun] = {};
    float earlyRightRun[maxRun] = {};
};
