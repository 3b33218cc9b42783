#pragma once

// A mix that moves linearly across one chunk, from the ramp's value at the start of the chunk to
// its value at the end. The last sample lands exactly on the end value, where the next chunk
// starts, so a fade has no chunk-sized steps; a steady mix (start == end) is exact on every sample.
struct ChunkRamp
{
    ChunkRamp (float start, float endValue, int numSamples) noexcept
        : end (endValue),
          step (numSamples > 0 ? (endValue - start) / static_cast<float> (numSamples) : 0.0f),
          last (numSamples - 1)
    {
    }

    float operator() (int i) const noexcept { return end - step * static_cast<float> (last - i); }

    // Samples i to i + 3 side by side, each as operator() gives it.
    using Floats = float __attribute__ ((vector_size (16)));

    Floats four (int i) const noexcept
    {
        using Ints = int __attribute__ ((vector_size (16)));
        const auto away = __builtin_convertvector (Ints { last - i, last - i - 1, last - i - 2, last - i - 3 }, Floats);
        return Floats { end, end, end, end } - Floats { step, step, step, step } * away;
    }

    float end, step;
    int last;
};
