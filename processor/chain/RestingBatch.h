#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

// A stage at rest (mix 0 through a whole chunk) leaves the signal as it is and runs only to keep
// its lines and filters where they would be. Its input can then wait and run in batches: the
// batch is run before the stage is heard again or its settings change, so a host's short blocks
// cost a resting stage what long ones do. Fixed storage: nothing is allocated.
template <size_t Channels, size_t Settings>
class RestingBatch
{
public:
    static constexpr int capacity = 128;
    static constexpr auto storage = static_cast<size_t> (capacity);

    using Samples = float[Channels][storage];
    using Values = std::array<float, Settings>;

    void clear() noexcept { pending = 0; }

    // A chunk through which the stage rests joins the batch (true): the batch runs first where
    // the chunk would overfill it or its settings differ. Otherwise (heard, or longer than a
    // batch) the batch runs and the caller runs the stage on the chunk (false).
    // run (samples, count, settings) runs the stage at rest, in place on the samples.
    template <typename Run>
    bool rest (bool atRest, const std::array<const float*, Channels>& input, int numSamples, const Values& values,
               Run&& run) noexcept
    {
        if (pending > 0 && (! atRest || pending + numSamples > capacity || values != settings))
        {
            run (samples, pending, settings);
            pending = 0;
        }

        if (! atRest || numSamples > capacity)
            return false;

        for (size_t ch = 0; ch < Channels; ++ch)
            std::copy (input[ch], input[ch] + numSamples, samples[ch] + pending);

        pending += numSamples;
        settings = values;
        return true;
    }

private:
    Samples samples {};
    Values settings {};
    int pending = 0;
};
