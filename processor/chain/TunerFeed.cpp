#include "processor/chain/TunerFeed.h"

#include "processor/chain/SignalChain.h"

void TunerFeed::prepare (double sampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto cutoff = SignalChain::designFrequency (5000.0f, sampleRate);

    lowPass1.coefficients = Coefficients::makeLowPass (sampleRate, cutoff, 0.54f);
    lowPass2.coefficients = Coefficients::makeLowPass (sampleRate, cutoff, 1.31f);
    lowPass1.reset();
    lowPass2.reset();
    decimationCounter = 0;
    fedLastBlock = false;
}

void TunerFeed::push (const juce::AudioBuffer<float>& buffer, int numInputs, const std::atomic<float>* inputValue)
{
    if (numInputs < 1)
        return;

    const auto* input = buffer.getReadPointer (SignalChain::selectedInputChannel (inputValue, numInputs));
    auto written = samplesWritten.load();

    // What the ring held before the feed stopped is no part of the wave that follows: a new run
    // starts here, published before the samples that follow. No later than a marked gap's start.
    if (! fedLastBlock)
        runStart.store (written);

    fedLastBlock = true;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto x = SignalChain::sanitise (input[i]);
        const auto y = lowPass2.processSample (lowPass1.processSample (x));

        if (++decimationCounter >= 2)
        {
            decimationCounter = 0;
            ring[written & (ringSize - 1)] = y;
            ++written;
        }
    }

    samplesWritten.store (written);
}

int TunerFeed::copyNewest (float* destination, int numSamples) const
{
    const auto n = juce::jmin (numSamples, ringSize);

    if (n <= 0)
        return 0;

    // The run start is read after the count: a newer one can only shorten the run seen here.
    const auto written = samplesWritten.load();
    const auto start = runStart.load();

    for (int i = 0; i < n; ++i)
        destination[i] = ring[(written - n + i) & (ringSize - 1)];

    return static_cast<int> (juce::jlimit<juce::int64> (0, n, written - start));
}

// The gap lies somewhere before what has been written by now: the run starts again here, at once
// for the next copy, however late the gap was heard of. Only ever moved forward.
void TunerFeed::markInputGap()
{
    const auto written = samplesWritten.load();
    auto start = runStart.load();

    while (start < written && ! runStart.compare_exchange_weak (start, written))
    {
    }
}
