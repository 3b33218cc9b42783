/*
 * Delays each channel by a whole number of samples through one ring per channel. prepare sizes and
 * zeroes the rings and their positions; process swaps each incoming sample with the oldest one
 * stored; push fills the ring without producing output. Both calls need prepare first.
 */
#include "processor/amp/LatencyDelay.h"

void LatencyDelay::prepare (int numChannels, int delaySamples)
{
    delay = juce::jmax (0, delaySamples);
    history.setSize (juce::jmax (0, numChannels), juce::jmax (1, delay));
    history.clear();
    positions.assign (static_cast<size_t> (history.getNumChannels()), 0);
}

void LatencyDelay::process (int channel, float* data, int numSamples) noexcept
{
    if (delay == 0 || ! juce::isPositiveAndBelow (channel, history.getNumChannels()))
        return;

    auto* ring = history.getWritePointer (channel);
    auto position = positions[static_cast<size_t> (channel)];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto input = data[i];
        // The slot at position holds the sample from delay samples ago, so reading it before
        // writing gives the delay. With delay 3, the input at i comes out at i + 3.
        data[i] = ring[position];
        ring[position] = input;

        if (++position == delay)
            position = 0;
    }

    positions[static_cast<size_t> (channel)] = position;
}

void LatencyDelay::push (int channel, const float* data, int numSamples) noexcept
{
    if (delay == 0 || numSamples <= 0 || ! juce::isPositiveAndBelow (channel, history.getNumChannels()))
        return;

    auto* ring = history.getWritePointer (channel);

    if (numSamples >= delay)
    {
        // Only the newest samples stay; lay them out oldest first.
        juce::FloatVectorOperations::copy (ring, data + numSamples - delay, delay);
        // Position 0 now holds the oldest sample, which the next process call reads first.
        positions[static_cast<size_t> (channel)] = 0;
        return;
    }

    auto position = positions[static_cast<size_t> (channel)];

    for (int i = 0; i < numSamples; ++i)
    {
        ring[position] = data[i];

        if (++position == delay)
            position = 0;
    }

    positions[static_cast<size_t> (channel)] = position;
}
