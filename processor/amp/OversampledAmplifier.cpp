#include "processor/amp/OversampledAmplifier.h"

#include "processor/Avx2Target.h"
#include "processor/amp/BlockCascadeSse2.h"
#include "processor/amp/PolyphaseOversamplerSse2.h"

#include <cmath>

namespace
{
float designFrequency (float hz, double rate)
{
    return juce::jmin (hz, static_cast<float> (0.45 * rate));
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
    oversampler.setPath (oversamplerPath());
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
    oversampler.setPath (oversamplerPath());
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

    if (codePath == CodePath::avx2 ? processSectionAvx2 (distortion, clean, output, numSamples, glides)
                                   : processSectionSse2 (distortion, clean, output, numSamples, glides))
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

#if QUELLAR_BLOCK_CASCADE_SSE2 && QUELLAR_OVERSAMPLER_STEPS_SSE2

namespace
{
using BlockCascadeSse2::Eight;

// Lambdas too are inlined into the loops that use them, so that no call spills the registers.
#if defined(__GNUC__) || defined(__clang__)
 #define QUELLAR_LAMBDA_INLINE __attribute__ ((always_inline))
#else
 #define QUELLAR_LAMBDA_INLINE
#endif
constexpr int lanes = BlockCascade::blockLength;

// The AVX2 path's tanh, x P(x^2) / Q(x^2) fitted by tools/fit-tanh.py, with a multiply and an
// add for each of its fused steps: within 4e-7 of tanh, at little more than half the work of
// the exponential form. Odd to the bit, so the first stage's offset still cancels exactly.
QUELLAR_ALWAYS_INLINE __m128 tanh4 (__m128 x) noexcept
{
    constexpr float limit = 9.0f;
    constexpr float p1 = 0.13373218923669708f, p2 = 0.003486604460247336f, p3 = 2.047210429098028e-05f,
                    p4 = 1.3184431712880416e-08f;
    constexpr float q1 = 0.46706515924622843f, q2 = 0.025842071779924654f, q3 = 0.0003271417984885594f,
                    q4 = 7.702784305661757e-07f;
    const auto one = _mm_set1_ps (1.0f);

    x = _mm_min_ps (x, _mm_set1_ps (limit));
    x = _mm_max_ps (x, _mm_set1_ps (-limit));
    const auto s = _mm_mul_ps (x, x);
    auto p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (p4), s), _mm_set1_ps (p3));
    p = _mm_add_ps (_mm_mul_ps (p, s), _mm_set1_ps (p2));
    p = _mm_add_ps (_mm_mul_ps (p, s), _mm_set1_ps (p1));
    p = _mm_add_ps (_mm_mul_ps (p, s), one);
    auto q = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (q4), s), _mm_set1_ps (q3));
    q = _mm_add_ps (_mm_mul_ps (q, s), _mm_set1_ps (q2));
    q = _mm_add_ps (_mm_mul_ps (q, s), _mm_set1_ps (q1));
    q = _mm_add_ps (_mm_mul_ps (q, s), one);
    const auto y = _mm_div_ps (_mm_mul_ps (x, p), q);

    // The fit may pass 1 by a unit of the last place near the limit.
    return _mm_max_ps (_mm_min_ps (y, one), _mm_set1_ps (-1.0f));
}

// The glide's values for four samples: start + (k + 1) x step.
struct GlideLanes
{
    QUELLAR_ALWAYS_INLINE explicit GlideLanes (AmpShaper::Glide g) noexcept
        : start (_mm_set1_ps (g.start)), step (_mm_set1_ps (g.step)) {}

    QUELLAR_ALWAYS_INLINE __m128 at (__m128 index) const noexcept { return _mm_add_ps (start, _mm_mul_ps (index, step)); }

    // With no step, start + index x 0 is start to the bit: the index need not be made.
    template <bool Steady>
    QUELLAR_ALWAYS_INLINE __m128 at (__m128 index) const noexcept { return Steady ? start : at (index); }

    __m128 start, step;
};

// A block's sample numbers from 1, as exact integers, for the glides.
struct Index
{
    QUELLAR_ALWAYS_INLINE explicit Index (int block) noexcept
    {
        const auto first = _mm_set1_ps (static_cast<float> (lanes * block));
        low = _mm_add_ps (_mm_setr_ps (1.0f, 2.0f, 3.0f, 4.0f), first);
        high = _mm_add_ps (_mm_setr_ps (5.0f, 6.0f, 7.0f, 8.0f), first);
    }

    __m128 low, high;
};

QUELLAR_ALWAYS_INLINE Eight load8 (const float* p) noexcept          { return { _mm_loadu_ps (p), _mm_loadu_ps (p + 4) }; }
QUELLAR_ALWAYS_INLINE void store8 (float* p, const Eight& v) noexcept { _mm_storeu_ps (p, v.low); _mm_storeu_ps (p + 4, v.high); }

// The shaping of blocks of eight as the AVX2 path does it, in three steps whose recurrences
// are each their own: the first stage with the inter-stage filters, the second with the
// post-stage filters, and the clean channel with the mix.
template <int InterOrder, int PostOrder, bool MixesClean, bool Steady = false>
struct Shaper
{
    QUELLAR_ALWAYS_INLINE Shaper (const OversampledAmplifier::Glides& glides, BlockCascade& interStage, BlockCascade& postStage) noexcept
        : drive (glides.drive), stage2 (glides.stage2Drive), cleanDrive (glides.cleanDrive),
          cleanOutput (glides.cleanOutput), mix (glides.mix), inter (interStage), post (postStage),
          interState (BlockCascadeSse2::loadState<InterOrder> (interStage)),
          postState (BlockCascadeSse2::loadState<PostOrder> (postStage))
    {
    }

    QUELLAR_ALWAYS_INLINE void save() noexcept
    {
        BlockCascadeSse2::saveState<InterOrder> (inter, interState);
        BlockCascadeSse2::saveState<PostOrder> (post, postState);
    }

    QUELLAR_ALWAYS_INLINE __m128 first (__m128 index, __m128 u) const noexcept
    {
        return _mm_sub_ps (tanh4 (_mm_add_ps (_mm_mul_ps (drive.at<Steady> (index), u), offset)), dc);
    }

    QUELLAR_ALWAYS_INLINE Eight shapedFirst (const Eight& x, const Index& index) const noexcept
    {
        return { first (index.low, x.low), first (index.high, x.high) };
    }

    QUELLAR_ALWAYS_INLINE Eight shapedSecond (const Eight& x, const Index& index) const noexcept
    {
        return { tanh4 (_mm_mul_ps (stage2.at<Steady> (index.low), x.low)), tanh4 (_mm_mul_ps (stage2.at<Steady> (index.high), x.high)) };
    }

    QUELLAR_ALWAYS_INLINE void firstStage (float* u, const Index& index) noexcept
    {
        store8 (u, BlockCascadeSse2::runBlock<InterOrder> (inter, interState, shapedFirst (load8 (u), index)));
    }

    QUELLAR_ALWAYS_INLINE void secondStage (float* u, const Index& index) noexcept
    {
        store8 (u, BlockCascadeSse2::runBlock<PostOrder> (post, postState, shapedSecond (load8 (u), index)));
    }

    // Each stage's shaping and filtering apart, in place, for the section's loop.
    QUELLAR_ALWAYS_INLINE void shapeFirst (float* u, const Index& index) noexcept   { store8 (u, shapedFirst (load8 (u), index)); }
    QUELLAR_ALWAYS_INLINE void filterFirst (float* u) noexcept                      { store8 (u, BlockCascadeSse2::runBlock<InterOrder> (inter, interState, load8 (u))); }
    QUELLAR_ALWAYS_INLINE void shapeSecond (float* u, const Index& index) noexcept  { store8 (u, shapedSecond (load8 (u), index)); }
    QUELLAR_ALWAYS_INLINE void filterSecond (float* u) noexcept                     { store8 (u, BlockCascadeSse2::runBlock<PostOrder> (post, postState, load8 (u))); }

    // The clean channel: c / (c^4 + 1)^(1/4), limited so that c^4 stays finite.
    QUELLAR_ALWAYS_INLINE __m128 curve (__m128 index, __m128 v) const noexcept
    {
        auto c = _mm_mul_ps (cleanDrive.at<Steady> (index), v);
        c = _mm_max_ps (_mm_min_ps (c, _mm_set1_ps (1.0e4f)), _mm_set1_ps (-1.0e4f));
        const auto c2 = _mm_mul_ps (c, c);
        const auto w = _mm_add_ps (_mm_mul_ps (c2, c2), _mm_set1_ps (1.0f));
        c = _mm_div_ps (c, _mm_sqrt_ps (_mm_sqrt_ps (w)));
        return _mm_mul_ps (c, cleanOutput.at<Steady> (index));
    }

    QUELLAR_ALWAYS_INLINE __m128 mixed (__m128 index, __m128 d, __m128 c) const noexcept
    {
        return _mm_add_ps (d, _mm_mul_ps (mix.at<Steady> (index), _mm_sub_ps (c, d)));
    }

    // Off, the clean channel leaves the distortion as it is (the mix's weight on it being zero);
    // the choice is made per block, outside the loop.
    QUELLAR_ALWAYS_INLINE void cleanAndMix (float* u, const float* v, const Index& index) noexcept
    {
        if constexpr (! MixesClean)
            return;

        _mm_storeu_ps (u, mixed (index.low, _mm_loadu_ps (u), curve (index.low, _mm_loadu_ps (v))));
        _mm_storeu_ps (u + 4, mixed (index.high, _mm_loadu_ps (u + 4), curve (index.high, _mm_loadu_ps (v + 4))));
    }

    // The same two apart, for the section's loop: the curve in place on the clean path, then
    // the mix of the two.
    QUELLAR_ALWAYS_INLINE void cleanCurve (float* v, const Index& index) noexcept
    {
        if constexpr (! MixesClean)
            return;

        _mm_storeu_ps (v, curve (index.low, _mm_loadu_ps (v)));
        _mm_storeu_ps (v + 4, curve (index.high, _mm_loadu_ps (v + 4)));
    }

    QUELLAR_ALWAYS_INLINE void mixCurved (float* u, const float* v, const Index& index) noexcept
    {
        if constexpr (! MixesClean)
            return;

        _mm_storeu_ps (u, mixed (index.low, _mm_loadu_ps (u), _mm_loadu_ps (v)));
        _mm_storeu_ps (u + 4, mixed (index.high, _mm_loadu_ps (u + 4), _mm_loadu_ps (v + 4)));
    }

    const GlideLanes drive, stage2, cleanDrive, cleanOutput, mix;
    const __m128 offset = _mm_set1_ps (0.25f);
    // The same tanh gives the offset, so that silence stays silence to the last bit.
    const __m128 dc = tanh4 (offset);
    BlockCascade& inter;
    BlockCascade& post;
    Eight interState, postState;
};

template <int InterOrder, int PostOrder, bool MixesClean>
void shapeBlocks (float* u, const float* v, int n, const OversampledAmplifier::Glides& glides,
                  BlockCascade& inter, BlockCascade& post) noexcept
{
    Shaper<InterOrder, PostOrder, MixesClean> shaper (glides, inter, post);

    for (int k = 0; k < n; k += lanes)
        shaper.firstStage (u + k, Index (k / lanes));

    for (int k = 0; k < n; k += lanes)
        shaper.secondStage (u + k, Index (k / lanes));

    for (int k = 0; k < n; k += lanes)
        shaper.cleanAndMix (u + k, v + k, Index (k / lanes));

    shaper.save();
}

template <bool Checked, typename Part>
QUELLAR_ALWAYS_INLINE void runPart (Part& part, int lag, int t, int numSamples) noexcept
{
    if (const auto b = t - lag; ! Checked || (b >= 0 && b < numSamples))
        part (b);
}

template <bool Checked, typename... Parts>
QUELLAR_ALWAYS_INLINE void runStep (int t, int numSamples, Parts&... parts) noexcept
{
    // The latest part first, each a lag of one less than the one before, so that a part reads
    // what the part after it in the list handed on at the step before, before it is replaced.
    int lag = static_cast<int> (sizeof...(Parts));
    (runPart<Checked> (parts, --lag, t, numSamples), ...);
}

// Parts over the base samples a step apart, the last given first: at step t, the last part
// takes base sample t, the one before it t - 1, and so on. Outside the first and last few
// steps every part runs, without a check.
template <typename... Parts>
QUELLAR_ALWAYS_INLINE void inSteps (int numSamples, Parts&... parts) noexcept
{
    constexpr int lags = static_cast<int> (sizeof...(Parts)) - 1;

    if (numSamples > lags)
    {
        for (int t = 0; t < lags; ++t)
            runStep<true> (t, numSamples, parts...);

        for (int t = lags; t < numSamples; ++t)
            runStep<false> (t, numSamples, parts...);

        for (int t = numSamples; t < numSamples + lags; ++t)
            runStep<true> (t, numSamples, parts...);
    }
    else
    {
        for (int t = 0; t < numSamples + lags; ++t)
            runStep<true> (t, numSamples, parts...);
    }
}

// The whole section in one loop over the base samples: up-sampling, the two stages and
// down-sampling each work on a base sample's block of eight a step behind the one before, so
// that their recurrences overlap. Unlike the AVX2 path, each stage's shaping and filtering, and
// the clean channel's curve and the mix, are parts of their own a step apart: with half the
// lanes, a part as long as a whole stage held its tanh's or the curve's chain of dependent
// operations beside the filter's, more than the processor looks ahead across. Each part does
// exactly what it does in its own pass, so the samples are those of the passes run one by one.
template <int InterOrder, int PostOrder, bool MixesClean, bool Steady>
void sectionBlocks (PolyphaseOversamplerSse2::Stages& stages, float* u, float* v,
                    const float* distortion, const float* clean, float* output, int numSamples,
                    const OversampledAmplifier::Glides& glides, BlockCascade& inter, BlockCascade& post) noexcept
{
    PolyphaseOversamplerSse2::UpSteps up (stages);
    PolyphaseOversamplerSse2::DownSteps down (stages);
    Shaper<InterOrder, PostOrder, MixesClean, Steady> shaper (glides, inter, post);

    const auto upFirst = [&] (int b) QUELLAR_LAMBDA_INLINE { up.runFirst (distortion[b], clean[b]); };
    const auto upSecond = [&] (int) QUELLAR_LAMBDA_INLINE { up.runSecond(); };
    const auto upThird = [&] (int b) QUELLAR_LAMBDA_INLINE { up.runThird (u + lanes * b, v + lanes * b); };
    const auto shapeFirst = [&] (int b) QUELLAR_LAMBDA_INLINE
    {
        const Index index (b);
        shaper.shapeFirst (u + lanes * b, index);
        shaper.cleanCurve (v + lanes * b, index);
    };
    const auto filterFirst = [&] (int b) QUELLAR_LAMBDA_INLINE { shaper.filterFirst (u + lanes * b); };
    const auto shapeSecond = [&] (int b) QUELLAR_LAMBDA_INLINE { shaper.shapeSecond (u + lanes * b, Index (b)); };
    const auto filterSecond = [&] (int b) QUELLAR_LAMBDA_INLINE { shaper.filterSecond (u + lanes * b); };
    const auto mix = [&] (int b) QUELLAR_LAMBDA_INLINE { shaper.mixCurved (u + lanes * b, v + lanes * b, Index (b)); };
    const auto downThird = [&] (int b) QUELLAR_LAMBDA_INLINE { down.runThird (u + lanes * b); };
    const auto downSecond = [&] (int) QUELLAR_LAMBDA_INLINE { down.runSecond(); };
    const auto downFirst = [&] (int b) QUELLAR_LAMBDA_INLINE { output[b] = down.runFirst(); };

    // Down-sampling's last stage takes base sample b ten steps after up-sampling's first; the
    // clean channel's curve goes with the first shaping.
    inSteps (numSamples, downFirst, downSecond, downThird, mix, filterSecond, shapeSecond, filterFirst, shapeFirst,
             upThird, upSecond, upFirst);

    up.save (stages);
    down.save (stages);
    shaper.save();
}
} // namespace

bool OversampledAmplifier::processSectionSse2 (const float* distortion, const float* clean, float* output, int numSamples,
                                               const Glides& glides) noexcept
{
    auto& stages = oversampler.stages;

    if (oversampler.getPath() != PolyphaseOversampler::Path::baseline || ! PolyphaseOversamplerSse2::hasDesign (stages)
        || interStage.getOrder() != 3 || postStage.getOrder() != 5)
        return false;

    auto* u = oversampler.getUpsampled (0);
    auto* v = oversampler.getUpsampled (1);

    const auto withClean = glides.mixesClean(), still = glides.holdStill();
    const auto run = withClean ? (still ? sectionBlocks<3, 5, true, true> : sectionBlocks<3, 5, true, false>)
                           : (still ? sectionBlocks<3, 5, false, true> : sectionBlocks<3, 5, false, false>);
    run (stages, u, v, distortion, clean, output, numSamples, glides, interStage, postStage);
    return true;
}

void OversampledAmplifier::shapeSse2 (float* u, const float* v, int n, const Glides& glides) noexcept
{
    // The orders of this amplifier's designs: a first- and a second-order section between the
    // stages, two second-order sections and a first-order one after.
    jassert (interStage.getOrder() == 3 && postStage.getOrder() == 5);

    if (glides.mixesClean())
        shapeBlocks<3, 5, true> (u, v, n, glides, interStage, postStage);
    else
        shapeBlocks<3, 5, false> (u, v, n, glides, interStage, postStage);
}

#else

bool OversampledAmplifier::processSectionSse2 (const float*, const float*, float*, int, const Glides&) noexcept
{
    return false;
}

// Without SSE2, the sections one sample at a time and the shaper's plain arithmetic.
void OversampledAmplifier::shapeSse2 (float* u, const float* v, int n, const Glides& glides) noexcept
{
    AmpShaper::firstStage (u, n, glides.drive);
    interStage.process (u, n, false);
    AmpShaper::secondStage (u, n, glides.stage2Drive);
    postStage.process (u, n, false);
    AmpShaper::cleanAndMix (u, v, n, glides.cleanDrive, glides.cleanOutput, glides.mix);
}

#endif
