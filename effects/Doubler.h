#pragma once

#include <algorithm>

// Stand-in until the real stage lands: hands the mono input to both outputs.
class Doubler
{
public:
    void prepare (double newSampleRate) { sampleRate = newSampleRate; }

    void process (const float* input, float* outLeft, float* outRight, int numSamples,
                  float width, float mixStart, float mixEnd)
    {
        (void) width; (void) mixStart; (void) mixEnd;
        std::copy (input, input + numSamples, outLeft);
        std::copy (input, input + numSamples, outRight);
    }

private:
    double sampleRate = 48000.0;
};
