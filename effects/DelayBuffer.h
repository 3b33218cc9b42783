#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Power-of-two ring of samples shared by the time-based stages. Indices wrap with the mask, so
// no read can leave the storage; the assertions (live in test builds) catch a delay that would
// wrap onto samples the caller did not mean to read.
struct DelayBuffer
{
    std::vector<float> buffer;
    int mask = 0;
    int writePos = 0;

    // Storage for delays up to maxDelaySamples, with room for the cubic read's neighbours.
    void prepare (int maxDelaySamples)
    {
        prepareStorage (maxDelaySamples + 4);
    }

    // Clears the line and sizes it to the smallest power of two that is at least minimumSize.
    void prepareStorage (int minimumSize)
    {
        int size = 1;

        while (size < minimumSize && size < (1 << 30))
            size *= 2;

        buffer.assign (static_cast<size_t> (size), 0.0f);
        mask = size - 1;
        writePos = 0;
    }

    int size() const noexcept { return mask + 1; }

    void push (float x) noexcept
    {
        buffer[static_cast<size_t> (writePos)] = x;
        writePos = (writePos + 1) & mask;
    }

    float tap (int delay) const noexcept
    {
        jassert (delay >= 1 && delay <= size());
        return buffer[static_cast<size_t> ((writePos - delay) & mask)];
    }

    // Catmull-Rom read between the samples at delays i and i + 1; x0 is returned exactly at t = 0.
    float readCubic (float delay) const noexcept
    {
        return readCubicAhead (delay, 0);
    }

    // The read that readCubic would give after `ahead` more pushes, for a stage that reads a run
    // of samples before pushing them; the reads must not reach the samples not yet pushed.
    float readCubicAhead (float delay, int ahead) const noexcept
    {
        const auto i = static_cast<int> (delay);
        const auto t = delay - static_cast<float> (i);
        const auto base = writePos + ahead - i;

        // xm1 sits one slot newer than x0 and x2 two slots older: all four must be stored samples.
        jassert (i >= ahead + 2 && i <= size() - 2);

        const auto* data = buffer.data();
        const auto xm1 = data[(base + 1) & mask];
        const auto x0  = data[base & mask];
        const auto x1  = data[(base - 1) & mask];
        const auto x2  = data[(base - 2) & mask];

        return ((((x0 - x1) * 1.5f + (x2 - xm1) * 0.5f) * t
                 + (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2)) * t
                + (x1 - xm1) * 0.5f) * t
               + x0;
    }
};
