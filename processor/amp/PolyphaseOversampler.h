#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// Eight-times oversampling of two channels with the framework's half-band polyphase IIR
// design at maximum quality, without integer-latency compensation: the same filters, the same
// arithmetic and so the same samples as juce::dsp::Oversampling<float> built that way (the
// tests hold it to that), at a fraction of the cost. Each stage runs both channels and both
// polyphase branches in the four lanes of one vector with its states in registers, where the
// framework walks every channel, branch and section through memory one at a time.
//
// Where the processor has AVX2 and FMA, the fused path may be chosen instead: the same filters
// with each allpass section's recurrence through one fused multiply-add, and the three stages
// run a sample apart in one loop, so that their recurrences overlap rather than wait on each
// other. Its samples differ from the framework's by rounding only.
//
// The baseline path may be chosen on any processor with SSE2: the fused path's form and loop
// with a multiply and an add where it fuses them, and one multiply per allpass section where
// the framework's form takes two. Its samples too differ from the framework's by rounding only.
//
// Only channel 0 comes back down: the amplifier mixes its two paths into it.
class PolyphaseOversampler
{
public:
    static constexpr int numStages = 3;
    static constexpr int factor = 1 << numStages;

    PolyphaseOversampler();

    // Allocates for blocks of up to maxBlock samples at the base rate; clears the state.
    void prepare (int maxBlock);
    void reset() noexcept;

    enum class Path { framework, fused, baseline };

    // The fused path is for a processor with AVX2 and FMA only; the baseline path falls back to
    // the framework's where SSE2 is missing. Clears the state; not for the audio thread.
    void setPath (Path newPath) noexcept;
    Path getPath() const noexcept { return path; }
    void setFusedPath (bool useFusedPath) noexcept { setPath (useFusedPath ? Path::fused : Path::framework); }
    bool usesFusedPath() const noexcept { return path == Path::fused; }

    // Fractional, in samples at the base rate; the framework's figure for the same design.
    float getLatencyInSamples() const noexcept { return latency; }
    int getOversamplingFactor() const noexcept { return factor; }

    // Up-samples numSamples (at most maxBlock) of two channels. The factor x numSamples results
    // stay in getUpsampled (0 and 1) until the next call, to be worked on in place.
    void processSamplesUp (const float* channel0, const float* channel1, int numSamples) noexcept;
    float* getUpsampled (int channel) noexcept { return upsampled.getWritePointer (channel); }

    // Brings channel 0 of the up-sampled block (numSamples at the base rate) back down into output.
    void processSamplesDown (float* output, int numSamples) noexcept;

    static constexpr int maxSections = 6;

    // One two-times stage: the allpass coefficients of its direct and delayed branches, as
    // four lanes per section, and their states.
    struct Stage
    {
        int upSections = 0, downSections = 0;
        alignas (16) float upCoefficients[maxSections][4] {};
        alignas (16) float upStates[maxSections][4] {};
        alignas (16) float upKeepLanes[4] {};      // lanes whose branch ended before the last section
        alignas (16) float downCoefficients[maxSections][4] {};
        alignas (16) float downStates[maxSections][4] {};
        alignas (16) float downKeepLanes[4] {};
        float downDelay = 0.0f;

        // The fused path's states: each section's previous input and, last, the previous output.
        alignas (16) float upPrevious[maxSections + 1][4] {};
        alignas (16) float downPrevious[maxSections + 1][4] {};
    };

private:
    friend class OversampledAmplifier;   // runs the fused path's stages inside its own loop

    // False where the stages' section counts are not the ones the fused path is built for.
    bool processSamplesUpFused (const float* channel0, const float* channel1, int numSamples) noexcept;
    bool processSamplesDownFused (float* output, int numSamples) noexcept;
    bool processSamplesUpBaseline (const float* channel0, const float* channel1, int numSamples) noexcept;
    bool processSamplesDownBaseline (float* output, int numSamples) noexcept;

    std::array<Stage, numStages> stages;
    std::array<std::vector<float>, numStages + 1> interleaved;   // stereo, L R L R ..., at 1x, 2x, 4x, 8x
    std::array<std::vector<float>, numStages - 1> downsampled;    // channel 0 at 2x and 4x
    juce::AudioBuffer<float> upsampled;
    float latency = 0.0f;
    int maxBlock = 0;
    Path path = Path::framework;
};
