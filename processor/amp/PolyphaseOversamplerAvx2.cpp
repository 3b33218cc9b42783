// The fused path of PolyphaseOversampler: compiled for AVX2 and FMA function by function, and
// chosen only where the processor reports both.

#include "processor/amp/PolyphaseOversamplerAvx2.h"

#if QUELLAR_AVX2_TARGET

namespace
{
using namespace PolyphaseOversamplerAvx2;

// The three stages of each direction run a base sample apart in one loop, so that their
// recurrences overlap; the loop runs two samples on to finish the block.
QUELLAR_AVX2 void upFused (Stages& stages, const float* channel0, const float* channel1,
                           float* out0, float* out1, int numSamples) noexcept
{
    UpFused up (stages);

    for (int t = 0; t < numSamples + 2; ++t)
    {
        if (t >= 2)
            up.runThird (out0 + 8 * (t - 2), out1 + 8 * (t - 2));

        if (t >= 1 && t <= numSamples)
            up.runSecond();

        if (t < numSamples)
            up.runFirst (channel0[t], channel1[t]);
    }

    up.save (stages);
}

QUELLAR_AVX2 void downFused (Stages& stages, const float* in, float* output, int numSamples) noexcept
{
    DownFused down (stages);

    for (int t = 0; t < numSamples + 2; ++t)
    {
        if (t >= 2)
            output[t - 2] = down.runFirst();

        if (t >= 1 && t <= numSamples)
            down.runSecond();

        if (t < numSamples)
            down.runThird (in + 8 * t);
    }

    down.save (stages);
}
} // namespace

bool PolyphaseOversampler::processSamplesUpFused (const float* channel0, const float* channel1, int numSamples) noexcept
{
    if (! hasFusedDesign (stages))
        return false;

    upFused (stages, channel0, channel1, upsampled.getWritePointer (0), upsampled.getWritePointer (1), numSamples);
    return true;
}

bool PolyphaseOversampler::processSamplesDownFused (float* output, int numSamples) noexcept
{
    if (! hasFusedDesign (stages))
        return false;

    downFused (stages, upsampled.getReadPointer (0), output, numSamples);
    return true;
}

#else

bool PolyphaseOversampler::processSamplesUpFused (const float*, const float*, int) noexcept { return false; }
bool PolyphaseOversampler::processSamplesDownFused (float*, int) noexcept                 { return false; }

#endif
