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

    // A Schroeder allpass around the line: the sample pushed `delay` pushes ago returns through
    // gain, and the line takes the input plus it.
    float allpass (float x, int delay, float gain) noexcept
    {
        const auto z = tap (delay);
        const auto a = z * gain + x;
        push (a);
        return z - a * gain;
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
        return catmullRom (data[(base + 1) & mask], data[base & mask], data[(base - 1) & mask], data[(base - 2) & mask], t);
    }

    // out[n] = readCubicAhead (delays[n], n) for n = 0 .. count - 1: a run of reads made before
    // the run's samples are pushed. While the whole part of the delay holds still, four reads
    // in a row take their neighbours from seven adjacent slots, and are worked out side by side.
    void readCubicRun (const float* delays, float* out, int count) const noexcept
    {
        const auto* data = buffer.data();
        int n = 0;

        for (; n + 4 <= count; n += 4)
        {
            const auto i = static_cast<int> (delays[n]);
            const auto first = (writePos + n - i - 2) & mask;
            const auto sameWholePart = static_cast<int> (delays[n + 1]) == i && static_cast<int> (delays[n + 2]) == i
                                    && static_cast<int> (delays[n + 3]) == i;

            if (! sameWholePart || first > mask - 6)
            {
                for (int k = n; k < n + 4; ++k)
                    out[k] = readCubicAhead (delays[k], k);

                continue;
            }

            jassert (i >= n + 5 && i <= size() - 2);

            const auto* x2 = data + first;
            float t[4], y[4];

            for (int k = 0; k < 4; ++k)
                t[k] = delays[n + k] - static_cast<float> (i);

            for (int k = 0; k < 4; ++k)
                y[k] = catmullRom (x2[k + 3], x2[k + 2], x2[k + 1], x2[k], t[k]);

            for (int k = 0; k < 4; ++k)
                out[n + k] = y[k];
        }

        for (; n < count; ++n)
            out[n] = readCubicAhead (delays[n], n);
    }

private:
    // xm1 is one slot newer than x0, x1 and x2 one and two slots older; t runs from x0 to x1.
    static float catmullRom (float xm1, float x0, float x1, float x2, float t) noexcept
    {
        return ((((x0 - x1) * 1.5f + (x2 - xm1) * 0.5f) * t
                 + (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2)) * t
                + (x1 - xm1) * 0.5f) * t
               + x0;
    }
};
