#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

#include "processor/amp/Biquad.h"

// The tuner's view of the guitar input: low-passed, halved in rate and kept in a ring that the
// audio thread writes and the editor copies from at any moment, with where the newest unbroken
// run of it began.
class TunerFeed
{
public:
    static constexpr int ringSize = 8192;

    void prepare (double sampleRate);

    // Audio thread: the selected input channel of a block, or nothing without an input.
    void push (const juce::AudioBuffer<float>& buffer, int numInputs, const std::atomic<float>* inputValue);
    // Audio thread: a block went by unfed, so the next one starts a new run.
    void stop() noexcept { fedLastBlock = false; }

    // Copies the newest samples, oldest first, and returns how many of the newest came in one
    // unbroken run: the rest were fed before a break (a restart of the feed, a marked gap).
    int copyNewest (float* destination, int numSamples) const;
    // Any thread: what the ring holds cannot be joined to what comes next.
    void markInputGap();

private:
    float ring[ringSize] = {};
    // Ring samples written so far (the write position is this modulo the ring's size) and the
    // count at which the newest unbroken run began.
    std::atomic<juce::int64> samplesWritten { 0 };
    std::atomic<juce::int64> runStart { 0 };
    bool fedLastBlock = false;
    Biquad lowPass1, lowPass2;
    int decimationCounter = 0;
};
