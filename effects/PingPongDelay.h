#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "effects/DelayBuffer.h"
#include "effects/SineRun.h"
#include "effects/StageCodePath.h"

// Stereo echo: the mono sum enters the left line, whose output feeds the right line and the
// right the left, each pass darker and thinner through the feedback filters. The time glides
// over 0.25 s when it changes and wobbles by 0.15 ms at 0.5 Hz.
class PingPongDelay : public StageCodePath
{
public:
    void prepare (double newSampleRate);

    // In place. The mix moves linearly from mixStart to mixEnd across the chunk.
    void process (float* left, float* right, int numSamples, float timeMs, float feedback,
                  float mixStart, float mixEnd);

private:
    // process, built for AVX2 and FMA, and the body that both builds inline.
    void processAvx2 (float* left, float* right, int numSamples, float timeMs, float feedback,
                      float mixStart, float mixEnd);
    void processSamples (float* left, float* right, int numSamples, float timeMs, float feedback,
                         float mixStart, float mixEnd);

    double sampleRate = 48000.0;
    SineRun lfo;
    DelayBuffer leftLine, rightLine;
    float lowPassStateRight = 0.0f, lowPassStateLeft = 0.0f;
    float highPassStateRight = 0.0f, highPassStateLeft = 0.0f;
    float lowPassCoef = 0.0f, highPassCoef = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delaySamples;

    // Samples worked per pass.
    static constexpr int maxRun = 256;
};
