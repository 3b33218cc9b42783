#pragma once

#include "processor/amp/AmpShaper.h"
#include "processor/amp/Biquad.h"
#include "processor/amp/BlockCascade.h"
#include "processor/amp/PolyphaseOversampler.h"

// The amplifier's eight-times section: up-sampling of the distortion and the clean path, the
// two tanh stages with the filters after each, the clean channel's curve and its crossfade
// with the distortion, and down-sampling of the mix.
//
// Two code paths give the same sound within rounding. On both, the filters run in block form
// eight samples at a time beside a rational tanh, and up-sampling, shaping and down-sampling
// run in one loop. Where the processor has AVX2 and FMA, that is in eight lanes with fused
// multiply-adds, and the oversampler takes its fused path; elsewhere in two halves of four
// lanes, and the oversampler takes its baseline path. The path is picked once, from what the
// processor reports at run time.
class OversampledAmplifier
{
public:
    enum class CodePath { sse2, avx2 };

    // What the processor this runs on can take.
    static CodePath fastestCodePath() noexcept;
    static const char* nameOf (CodePath path) noexcept { return path == CodePath::avx2 ? "AVX2+FMA" : "SSE2"; }

    // For measurements and tests: a path the processor cannot take falls back to SSE2. Clears
    // the state; not for the audio thread.
    void setCodePath (CodePath path) noexcept;
    CodePath getCodePath() const noexcept { return codePath; }

    // Designs the filters for the base rate times eight, sizes the buffers for blocks of up to
    // maxBlock samples and clears the state; the first block after it starts without a glide.
    void prepare (double baseRate, int maxBlock);
    void reset() noexcept;

    // In samples at the base rate; fractional, the oversampler's figure.
    float getLatencyInSamples() const noexcept { return oversampler.getLatencyInSamples(); }
    static constexpr int factor = PolyphaseOversampler::factor;

    // The block's settings. Each glides linearly across the block's oversampled samples from
    // the previous block's value, the mix from mixStart to mixEnd.
    struct Settings
    {
        float driveGain = 1.0f, stage2Drive = 1.0f, cleanDriveGain = 1.0f, cleanOutputGain = 1.0f;
        float mixStart = 0.0f, mixEnd = 0.0f;
    };

    // numSamples (at most maxBlock) of each path at the base rate in; the mix, at the base rate,
    // out. output may be distortion.
    void process (const float* distortion, const float* clean, float* output, int numSamples,
                  const Settings& settings) noexcept;

    // The oversampled part alone, in place on the distortion path u against the clean path v
    // (n samples, a multiple of eight), with each setting's glide.
    struct Glides
    {
        AmpShaper::Glide drive, stage2Drive, cleanDrive, cleanOutput, mix;

        // Whether the mix weighs the clean channel anywhere in the block.
        bool mixesClean() const noexcept { return mix.start != 0.0f || mix.step != 0.0f; }

        // Whether every glide the block uses holds still (no knob moved since the block
        // before, the usual case): each sample's setting is then the start, to the bit.
        bool holdStill() const noexcept
        {
            const auto still = [] (AmpShaper::Glide g) { return g.step == 0.0f; };
            return still (drive) && still (stage2Drive)
                   && (! mixesClean() || (still (cleanDrive) && still (cleanOutput) && still (mix)));
        }
    };

    void shape (float* u, const float* v, int n, const Glides& glides) noexcept;

    // The filters at the oversampled rate: their designs, which the block form takes.
    Biquad interStageHighPass, interStageLowPass;
    Biquad postHighPass, postLowPass, postPeak;

private:
    void shapeSse2 (float* u, const float* v, int n, const Glides& glides) noexcept;
    void shapeAvx2 (float* u, const float* v, int n, const Glides& glides) noexcept;

    // Up-sampling, shaping and down-sampling in one loop, a base sample apart; false where the
    // designs are not the ones it is built for.
    bool processSectionAvx2 (const float* distortion, const float* clean, float* output, int numSamples,
                             const Glides& glides) noexcept;
    bool processSectionSse2 (const float* distortion, const float* clean, float* output, int numSamples,
                             const Glides& glides) noexcept;

    PolyphaseOversampler::Path oversamplerPath() const noexcept
    {
        return codePath == CodePath::avx2 ? PolyphaseOversampler::Path::fused : PolyphaseOversampler::Path::baseline;
    }

    PolyphaseOversampler oversampler;
    BlockCascade interStage, postStage;   // the same filters in block form, with their states
    CodePath codePath = fastestCodePath();
    float lastDriveGain = -1.0f, lastStage2Drive = -1.0f, lastCleanDriveGain = -1.0f, lastCleanOutputGain = -1.0f;
};
