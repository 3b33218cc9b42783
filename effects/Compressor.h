#pragma once

// Stand-in until the real stage lands: passes the signal through.
class Compressor
{
public:
    void prepare (double newSampleRate) { sampleRate = newSampleRate; }

    void process (float* data, int numSamples, float sustain, float attackMs, float levelDb,
                  float blend, float mixStart, float mixEnd)
    {
        (void) data; (void) numSamples; (void) sustain; (void) attackMs; (void) levelDb;
        (void) blend; (void) mixStart; (void) mixEnd;
    }

private:
    double sampleRate = 48000.0;
};
