#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A whole-sample delay of a few channels, sized in prepare so that the audio thread only
// copies. Used to hold signals that bypass the oversampled amplifier back by its latency.
class LatencyDelay
{
public:
    // Allocates; clears the history. A delay of 0 passes the signal through.
    void prepare (int numChannels, int delaySamples);

    // In place: the signal comes out delaySamples later. A channel beyond the prepared ones
    // is left as it is.
    void process (int channel, float* data, int numSamples) noexcept;

    // Records the signal as history without producing output, so that a later process call
    // continues it seamlessly.
    void push (int channel, const float* data, int numSamples) noexcept;

private:
    juce::AudioBuffer<float> history;   // per channel: the last delay samples, oldest at position
    std::vector<int> positions;
    int delay = 0;
};
