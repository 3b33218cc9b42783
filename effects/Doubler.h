#pragma once

#include <juce_core/juce_core.h>

#include "effects/ChunkRamp.h"
#include "effects/DelayBuffer.h"
#include "effects/DriftSource.h"
#include "effects/StageCodePath.h"

// Double-tracking: take A is the input through four allpasses, take B a drifting ~12 ms delay
// smeared by four short diffusers. The takes are spread by width with constant power, the side's
// top end is lifted, and everything under 130 Hz stays the dry mono input. With mix 0 both outputs
// are the input: this is where the mono chain becomes stereo.
class Doubler : public StageCodePath
{
public:
    void prepare (double sampleRate);

    // The mix moves linearly from mixStart to mixEnd across the chunk.
    void process (const float* input, float* outLeft, float* outRight, int numSamples,
                  float width, float mixStart, float mixEnd);

private:
    // process, built for AVX2 and FMA, and the body that both builds inline (each with the
    // loop shape that is quicker for it).
    void processAvx2 (const float* input, float* outLeft, float* outRight, int numSamples,
                      float width, float mixStart, float mixEnd);
    template <bool avx2Form>
    void processSamples (const float* input, float* outLeft, float* outRight, int numSamples,
                         float width, float mixStart, float mixEnd);

    // The baseline form's outputs from the crossover's low and highs, after its pass.
    using Lanes = float __attribute__ ((vector_size (16)));
    static void writeOutputs (const Lanes* lowAndHighs, const float* x, float* outLeft, float* outRight,
                              int count, const ChunkRamp& mix, int start) noexcept;

    friend struct DoublerTestAccess;

    float samplesPerMs = 48.0f;
    DelayBuffer delayLine;
    float allpassCoef[4] = {};
    float allpassX1[4] = {};
    float allpassY1[4] = {};
    DelayBuffer diffusers[4];
    int diffuserLength[4] = { 1, 1, 1, 1 };
    DriftSource delayDrift, toneDrift, levelDrift;
    float toneLowPass = 0.0f;
    float toneCoef = 0.1f;
    float widthState = -1.0f;

    // The 130 Hz Linkwitz-Riley crossover: two state-variable stages, states s1 to s4, on three
    // channels side by side in the lanes of a vector (the dry input, the left and the right
    // side). Then the 2500 Hz state-variable high-pass on the side signal, whose states both
    // builds carry through a chunk in the crossover's fourth lane.
    float crossoverG = 0.0f, crossoverR2 = 0.0f, crossoverH = 0.0f;
    Lanes crossoverState[4] = {};
    float sideG = 0.0f, sideR2 = 0.0f, sideH = 0.0f;
    float sideState[2] = {};

    // Each stage's states stepped straight from the states before, the same filter in terms
    // whose chain from one sample to the next is short: s1 += a (v - s2) - b s1 and
    // s2 += e s1 + f (v - s2) for the input v.
    struct StateSteps
    {
        float a = 0.0f, b = 0.0f, e = 0.0f, f = 0.0f;
        // The same as s1 = a v + (keepB s1 - a s2) and s2 = f v + (keepF s2 + e s1): the input
        // enters last, for a stage whose input hangs on the step before.
        float keepB = 1.0f, keepF = 1.0f;
        static StateSteps of (float g, float h, float damping) noexcept;
    };

    StateSteps crossoverSteps, sideSteps;

    // The placement gains only change while the width glides.
    float placedWidth = -1.0f;
    float placement[4] = {}; // cos P, sin P, cos Q, sin Q

    int silentSamples = 0;
    int silenceResetSamples = 48000;

    // Samples worked per pass.
    static constexpr int maxRun = 256;
    int runLength = 1;

    // The three drifts' next runLength values, from aheadStart: each run's crossover pass works
    // out the values for the run one runLength ahead, its chain from one value to the next
    // overlapping with the crossover's, rather than in a pass of its own. They are written on
    // past the window, which moves back to the front only once it has moved a whole maxRun:
    // at a host's short blocks, moving it every run cost more than the drifts themselves.
    float driftsAhead[3][3 * maxRun] = {};
    int aheadStart = 0;
};
