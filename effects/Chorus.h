#pragma once

#include <algorithm>

// Stand-in until the real stage lands: copies its inputs to its outputs.
class Chorus
{
public:
    void prepare (double newSampleRate) { sampleRate = newSampleRate; }

    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int numSamples, float rateHz, float depth, float levelStart, float levelEnd)
    {
        (void) rateHz; (void) depth; (void) levelStart; (void) levelEnd;
        std::copy (inLeft, inLeft + numSamples, outLeft);
        std::copy (inRight, inRight + numSamples, outRight);
    }

private:
    double sampleRate = 48000.0;
};
