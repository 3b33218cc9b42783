#pragma once

// State of the noise gate; the chain runs it inline, sample by sample.
struct NoiseGate
{
    double sampleRate = 48000.0;
    float envelope = 0.0f;
    float gain = 1.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float openCoef = 0.0f;
    float closeCoef = 0.0f;
    float openThreshold = 0.0f;
    float closeThreshold = 0.0f;
    int holdSamples = 0;
    int holdCounter = 0;
    bool enabled = true;
    bool open = true;
};
