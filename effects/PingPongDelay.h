#pragma once

// Stand-in until the real stage lands: leaves the signal as it is.
class PingPongDelay
{
public:
    void prepare (double newSampleRate) { sampleRate = newSampleRate; }

    void process (float* left, float* right, int numSamples, float timeMs, float feedback,
                  float mixStart, float mixEnd)
    {
        (void) left; (void) right; (void) numSamples; (void) timeMs; (void) feedback;
        (void) mixStart; (void) mixEnd;
    }

private:
    double sampleRate = 48000.0;
};
