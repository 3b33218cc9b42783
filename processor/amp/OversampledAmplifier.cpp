#include "processor/amp/OversampledAmplifier.h"

#include <cmath>

namespace
{
float designFrequency (float hz, double rate)
{
    return juce::jmin (hz, static_cast<float> (0.45 * rate));
}

bool hasAvx2AndFma() noexcept
{
   #if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    // The check includes the operating system's support for the 256-bit registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
   #else
    return false;
   #endif
}
} // namespace

OversampledAmplifier::CodePath OversampledAmplifier::fastestCodePath() noexcept
{
    static const auto path = hasAvx2AndFma() ? CodePath::avx2 : CodePath::sse2;
    return path;
}

void OversampledAmplifier::setCodePath (CodePath path) noexcept
{
    codePath = path == CodePath::avx2 ? fastestCodePath() : CodePath::sse2;
    oversampler.setFusedPath (codePath == CodePath::avx2);
    reset();
}

void OversampledAmplifier::prepare (double baseRate, int maxBlock)
{
    using Coefficients = Biquad::Coefficients;
    const auto rate = baseRate * static_cast<double> (factor);

    interStageHighPass.coefficients = Coefficients::makeFirstOrderHighPass (rate, designFrequency (220.0f, rate));
    interStageLowPass.coefficients = Coefficients::makeLowPass (rate, designFrequency (7000.0f, rate), 0.65f);
    postLowPass.coefficients = Coefficients::makeLowPass (rate, designFrequency (8500.0f, rate), 0.65f);
    postPeak.coefficients = Coefficients::makePeakFilter (rate, designFrequency (250.0f, rate), 0.9f, std::pow (10.0f, 0.075f));
    postHighPass.coefficients = Coefficients::makeFirstOrderHighPass (rate, designFrequency (15.0f, rate));

    interStage.design ({ &interStageHighPass, &interStageLowPass });
    postStage.design ({ &postHighPass, &postLowPass, &postPeak });

    oversampler.prepare (maxBlock);
    oversampler.setFusedPath (codePath == CodePath::avx2);
    reset();
}

void OversampledAmplifier::reset() noexcept
{
    for (auto* filter : { &interStageHighPass, &interStageLowPass, &postHighPass, &postLowPass, &postPeak })
        filter->reset();

    interStage.reset();
    postStage.reset();
    oversampler.reset();
    lastDriveGain = lastStage2Drive = lastCleanDriveGain = lastCleanOutputGain = -1.0f;
}

void OversampledAmplifier::process (const float* distortion, const float* clean, float* output, int numSamples,
                                    const Settings& settings) noexcept
{
    // Right after preparation there is nothing to glide from.
    if (lastDriveGain < 0.0f)
    {
        lastDriveGain = settings.driveGain;
        lastStage2Drive = settings.stage2Drive;
    }

    if (lastCleanDriveGain < 0.0f)
    {
        lastCleanDriveGain = settings.cleanDriveGain;
        lastCleanOutputGain = settings.cleanOutputGain;
    }

    const auto n = numSamples * factor;
    const Glides glides { AmpShaper::glide (lastDriveGain, settings.driveGain, n),
                          AmpShaper::glide (lastStage2Drive, settings.stage2Drive, n),
                          AmpShaper::glide (lastCleanDriveGain, settings.cleanDriveGain, n),
                          AmpShaper::glide (lastCleanOutputGain, settings.cleanOutputGain, n),
                          AmpShaper::glide (settings.mixStart, settings.mixEnd, n) };

    lastDriveGain = settings.driveGain;
    lastStage2Drive = settings.stage2Drive;
    lastCleanDriveGain = settings.cleanDriveGain;
    lastCleanOutputGain = settings.cleanOutputGain;

    if (codePath == CodePath::avx2 && processSectionAvx2 (distortion, clean, output, numSamples, glides))
        return;

    oversampler.processSamplesUp (distortion, clean, numSamples);
    shape (oversampler.getUpsampled (0), oversampler.getUpsampled (1), n, glides);

    // Only the mix comes down; the clean channel has gone into it.
    oversampler.processSamplesDown (output, numSamples);
}

void OversampledAmplifier::shape (float* u, const float* v, int n, const Glides& glides) noexcept
{
    jassert (n % BlockCascade::blockLength == 0);

    if (codePath == CodePath::avx2)
        shapeAvx2 (u, v, n, glides);
    else
        shapeSse2 (u, v, n, glides);
}

void OversampledAmplifier::shapeSse2 (float* u, const float* v, int n, const Glides& glides) noexcept
{
    AmpShaper::firstStage (u, n, glides.drive);

    // The filters after each stage run a piece apart, side by side, so that their recurrences
    // overlap: the inter-stage pair on one piece while the post-stage trio finishes the one
    // before it, the second stage shaping in between.
    const Biquad::Cascade<2> inter { &interStageHighPass, &interStageLowPass };
    const Biquad::Cascade<3> post { &postHighPass, &postLowPass, &postPeak };
    constexpr int piece = 64;
    int postDone = 0;

    for (int start = 0; start < n; start += piece)
    {
        const auto length = juce::jmin (piece, n - start);

        if (start == 0)
        {
            Biquad::process (u, length, inter);
        }
        else
        {
            Biquad::processTwo (u + start, inter, u + postDone, post, length);
            postDone += length;
        }

        AmpShaper::secondStage (u + start, length, glides.stage2Drive, start);
    }

    Biquad::process (u + postDone, n - postDone, post);
    AmpShaper::cleanAndMix (u, v, n, glides.cleanDrive, glides.cleanOutput, glides.mix);
}
