#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>

#include "processor/VarnokAudioProcessor.h"

// Helpers for driving the processor the way a host does, with real signals.
namespace amptest
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Sets a parameter in its own units (dB, knob, index, 0/1) through the host-facing interface.
inline void set (VarnokAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float get (VarnokAudioProcessor& processor, const char* id)
{
    return processor.valueTreeState.getRawParameterValue (id)->load();
}

inline void prepare (VarnokAudioProcessor& processor, double rate, int blockSize, int numInputs = 2, int numOutputs = 2)
{
    processor.setPlayConfigDetails (numInputs, numOutputs, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

// The gate off, the cabinet off, tone flat: what reaches the output is the amplifier's own
// response, at the volume's -12 dB.
inline void setPlainAmp (VarnokAudioProcessor& processor)
{
    set (processor, "gate", -90.0f);
    set (processor, "cab", 0.0f);
}

inline juce::AudioBuffer<float> sine (double rate, int numSamples, double hz, float amplitude, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, amplitude * static_cast<float> (std::sin (twoPi * hz * i / rate)));

    return buffer;
}

// Runs input through the processor in host blocks whose sizes come from nextBlockSize; the
// block buffer has as many channels as the processor has inputs or outputs, like a host's.
inline juce::AudioBuffer<float> run (VarnokAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                     const std::function<int()>& nextBlockSize)
{
    const auto numInputs = processor.getTotalNumInputChannels();
    const auto numOutputs = processor.getTotalNumOutputChannels();
    const auto numChannels = juce::jmax (numInputs, numOutputs);
    juce::AudioBuffer<float> output (juce::jmax (1, numOutputs), input.getNumSamples());
    output.clear();
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples();)
    {
        const auto n = juce::jmin (juce::jmax (0, nextBlockSize()), input.getNumSamples() - start);
        juce::AudioBuffer<float> block (juce::jmax (1, numChannels), n);
        block.clear();

        for (int ch = 0; ch < numInputs; ++ch)
            block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, n);

        processor.processBlock (block, midi);

        for (int ch = 0; ch < numOutputs; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);

        start += juce::jmax (1, n);
    }

    return output;
}

inline juce::AudioBuffer<float> run (VarnokAudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    return run (processor, input, [blockSize] { return blockSize; });
}

// Runs input through the processor one sample per block (two channels), calling
// afterSample (index, output block) after each.
inline void runSampleBySample (VarnokAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                               const std::function<void (int, const juce::AudioBuffer<float>&)>& afterSample)
{
    juce::AudioBuffer<float> block (2, 1);
    juce::MidiBuffer midi;

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, 0, input.getSample (juce::jmin (ch, input.getNumChannels() - 1), i));

        processor.processBlock (block, midi);
        afterSample (i, block);
    }
}

// Amplitude of the component at hz, over [start, start + length) of one channel.
inline double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double rate, double hz, int start, int length)
{
    double re = 0.0, im = 0.0;
    const auto* data = buffer.getReadPointer (channel);

    for (int i = start; i < start + length; ++i)
    {
        const auto phase = twoPi * hz * i / rate;
        re += data[i] * std::cos (phase);
        im += data[i] * std::sin (phase);
    }

    return 2.0 * std::sqrt (re * re + im * im) / length;
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

inline float peakOf (const juce::AudioBuffer<float>& buffer, int start = 0, int length = -1)
{
    if (length < 0)
        length = buffer.getNumSamples() - start;

    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, start, length));

    return peak;
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}
} // namespace amptest
