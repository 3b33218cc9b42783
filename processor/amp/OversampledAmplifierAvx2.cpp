// The AVX2 path of OversampledAmplifier: compiled for AVX2 and FMA function by function, and
// called only where the processor reports both.

#include "processor/amp/OversampledAmplifier.h"

#include <algorithm>
#include <utility>

#include "processor/Avx2Target.h"

#if QUELLAR_AVX2_TARGET

#include "processor/amp/BlockCascadeAvx2.h"
#include "processor/amp/PolyphaseOversamplerAvx2.h"

namespace
{
using BlockCascadeAvx2::runBlock;
constexpr int lanes = BlockCascade::blockLength;

// tanh as x P(x^2) / Q(x^2), fitted on [0, 9] by tools/fit-tanh.py (4th-degree P and Q, the
// least maximum error): within 4e-7 of tanh in float arithmetic, at a third of the work of
// the exponential form. Odd to the bit, so the first stage's offset still cancels exactly.
QUELLAR_AVX2_INLINE __m256 tanh8 (__m256 x) noexcept
{
    constexpr float limit = 9.0f;
    constexpr float p1 = 0.13373218923669708f, p2 = 0.003486604460247336f, p3 = 2.047210429098028e-05f,
                    p4 = 1.3184431712880416e-08f;
    constexpr float q1 = 0.46706515924622843f, q2 = 0.025842071779924654f, q3 = 0.0003271417984885594f,
                    q4 = 7.702784305661757e-07f;
    const auto one = _mm256_set1_ps (1.0f);

    x = _mm256_min_ps (x, _mm256_set1_ps (limit));
    x = _mm256_max_ps (x, _mm256_set1_ps (-limit));
    const auto s = _mm256_mul_ps (x, x);
    auto p = _mm256_fmadd_ps (_mm256_set1_ps (p4), s, _mm256_set1_ps (p3));
    p = _mm256_fmadd_ps (p, s, _mm256_set1_ps (p2));
    p = _mm256_fmadd_ps (p, s, _mm256_set1_ps (p1));
    p = _mm256_fmadd_ps (p, s, one);
    auto q = _mm256_fmadd_ps (_mm256_set1_ps (q4), s, _mm256_set1_ps (q3));
    q = _mm256_fmadd_ps (q, s, _mm256_set1_ps (q2));
    q = _mm256_fmadd_ps (q, s, _mm256_set1_ps (q1));
    q = _mm256_fmadd_ps (q, s, one);
    const auto y = _mm256_div_ps (_mm256_mul_ps (x, p), q);

    // The fit may pass 1 by a unit of the last place near the limit.
    return _mm256_max_ps (_mm256_min_ps (y, one), _mm256_set1_ps (-1.0f));
}

// The glide's values for eight samples: start + (k + 1) x step.
struct GlideLanes
{
    QUELLAR_AVX2_INLINE explicit GlideLanes (AmpShaper::Glide g) noexcept
        : start (_mm256_set1_ps (g.start)), step (_mm256_set1_ps (g.step)) {}

    QUELLAR_AVX2_INLINE __m256 at (__m256 index) const noexcept { return _mm256_fmadd_ps (index, step, start); }

    // With no step, index x 0 + start is start to the bit: the index need not be made.
    template <bool Steady>
    QUELLAR_AVX2_INLINE __m256 at (__m256 index) const noexcept { return Steady ? start : at (index); }

    __m256 start, step;
};

// The shaping of blocks of eight, in three steps whose recurrences are each their own: the
// first stage with the inter-stage filters, the second with the post-stage filters, and the
// clean channel with the mix. index holds the block's sample numbers from 1, for the glides.
template <int InterOrder, int PostOrder, bool MixesClean, bool Steady = false>
struct Shaper
{
    QUELLAR_AVX2_INLINE Shaper (const OversampledAmplifier::Glides& glides, BlockCascade& interStage, BlockCascade& postStage) noexcept
        : drive (glides.drive), stage2 (glides.stage2Drive), cleanDrive (glides.cleanDrive),
          cleanOutput (glides.cleanOutput), mix (glides.mix), inter (interStage), post (postStage),
          interFolded (interStage), interState (BlockCascadeAvx2::Folded<InterOrder>::load (interStage)), postState (_mm256_loadu_ps (postStage.state))
    {
    }

    QUELLAR_AVX2_INLINE void save() noexcept
    {
        BlockCascadeAvx2::Folded<InterOrder>::save (inter, interState);
        _mm256_storeu_ps (post.state, postState);
    }

    QUELLAR_AVX2_INLINE __m256 shapedFirst (const float* u, __m256 index) const noexcept
    {
        return _mm256_sub_ps (tanh8 (_mm256_fmadd_ps (drive.at<Steady> (index), _mm256_loadu_ps (u), offset)), dc);
    }

    QUELLAR_AVX2_INLINE __m256 shapedSecond (const float* u, __m256 index) const noexcept
    {
        return tanh8 (_mm256_mul_ps (stage2.at<Steady> (index), _mm256_loadu_ps (u)));
    }

    QUELLAR_AVX2_INLINE void firstStage (float* u, __m256 index) noexcept
    {
        _mm256_storeu_ps (u, runBlock<InterOrder> (inter, interFolded, interState, shapedFirst (u, index)));
    }

    QUELLAR_AVX2_INLINE void secondStage (float* u, __m256 index) noexcept
    {
        _mm256_storeu_ps (u, runBlock<PostOrder> (post, postState, shapedSecond (u, index)));
    }

    // Each stage's shaping and filtering apart, in place, for the section's loop.
    QUELLAR_AVX2_INLINE void shapeFirst (float* u, __m256 index) noexcept  { _mm256_storeu_ps (u, shapedFirst (u, index)); }
    QUELLAR_AVX2_INLINE void filterFirst (float* u) noexcept               { _mm256_storeu_ps (u, runBlock<InterOrder> (inter, interFolded, interState, _mm256_loadu_ps (u))); }
    QUELLAR_AVX2_INLINE void shapeSecond (float* u, __m256 index) noexcept { _mm256_storeu_ps (u, shapedSecond (u, index)); }
    QUELLAR_AVX2_INLINE void filterSecond (float* u) noexcept              { _mm256_storeu_ps (u, runBlock<PostOrder> (post, postState, _mm256_loadu_ps (u))); }

    // The clean channel: c / (c^4 + 1)^(1/4), limited so that c^4 stays finite, before its
    // output gain. The roots and the division run on the divider beside the multiply-adds, where
    // estimates refined by Newton steps would add to the multiply-adds, the loop's limit.
    QUELLAR_AVX2_INLINE __m256 curve (const float* v, __m256 index) const noexcept
    {
        auto c = _mm256_mul_ps (cleanDrive.at<Steady> (index), _mm256_loadu_ps (v));
        c = _mm256_max_ps (_mm256_min_ps (c, _mm256_set1_ps (1.0e4f)), _mm256_set1_ps (-1.0e4f));
        const auto c2 = _mm256_mul_ps (c, c);
        const auto w = _mm256_fmadd_ps (c2, c2, _mm256_set1_ps (1.0f));
        return _mm256_div_ps (c, _mm256_sqrt_ps (_mm256_sqrt_ps (w)));
    }

    // The output gain and the distortion's share in one multiply-add, written out so that
    // whether c came through memory cannot change how the compiler fuses it.
    QUELLAR_AVX2_INLINE void mixWith (float* u, __m256 c, __m256 index) const noexcept
    {
        const auto d = _mm256_loadu_ps (u);
        _mm256_storeu_ps (u, _mm256_fmadd_ps (mix.at<Steady> (index), _mm256_fmsub_ps (c, cleanOutput.at<Steady> (index), d), d));
    }

    // Off, the clean channel leaves the distortion as it is (the mix's weight on it being zero);
    // the choice is made per block, outside the loop.
    QUELLAR_AVX2_INLINE void cleanAndMix (float* u, const float* v, __m256 index) noexcept
    {
        if constexpr (MixesClean)
            mixWith (u, curve (v, index), index);
    }

    // The same two apart, for the section's loop: the curve in place on the clean path, then
    // the mix of the two.
    QUELLAR_AVX2_INLINE void cleanCurve (float* v, __m256 index) noexcept
    {
        if constexpr (MixesClean)
            _mm256_storeu_ps (v, curve (v, index));
    }

    QUELLAR_AVX2_INLINE void mixCurved (float* u, const float* v, __m256 index) noexcept
    {
        if constexpr (MixesClean)
            mixWith (u, _mm256_loadu_ps (v), index);
    }

    const GlideLanes drive, stage2, cleanDrive, cleanOutput, mix;
    const __m256 offset = _mm256_set1_ps (0.25f);
    // The same tanh gives the offset, so that silence stays silence to the last bit.
    const __m256 dc = tanh8 (offset);
    BlockCascade& inter;
    BlockCascade& post;
    const BlockCascadeAvx2::Folded<InterOrder> interFolded;
    __m256 interState, postState;
};

// Sample numbers 1 to 8, and a block's step.
QUELLAR_AVX2_INLINE __m256 firstIndex() noexcept { return _mm256_set_ps (8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f); }
QUELLAR_AVX2_INLINE __m256 blockStep() noexcept  { return _mm256_set1_ps (static_cast<float> (lanes)); }

template <int InterOrder, int PostOrder, bool MixesClean>
QUELLAR_AVX2 void shapeBlocks (float* u, const float* v, int n, const OversampledAmplifier::Glides& glides,
                               BlockCascade& inter, BlockCascade& post) noexcept
{
    Shaper<InterOrder, PostOrder, MixesClean> shaper (glides, inter, post);

    // Three passes, each short enough from load to store that the processor overlaps several
    // blocks of eight; in one pass the chain through both stages kept it to one at a time.
    auto index = firstIndex();

    for (int k = 0; k < n; k += lanes)
    {
        shaper.firstStage (u + k, index);
        index = _mm256_add_ps (index, blockStep());
    }

    index = firstIndex();

    for (int k = 0; k < n; k += lanes)
    {
        shaper.secondStage (u + k, index);
        index = _mm256_add_ps (index, blockStep());
    }

    index = firstIndex();

    for (int k = 0; k < n; k += lanes)
    {
        shaper.cleanAndMix (u + k, v + k, index);
        index = _mm256_add_ps (index, blockStep());
    }

    shaper.save();
}

// The whole section in one loop over the base samples: up-sampling, the two stages and
// down-sampling each work on a base sample's block of eight a step behind the one before, so
// that their recurrences, independent within a step, overlap. Each does exactly what it does
// in its own pass, in the same order, so the samples are those of the passes run one by one.
template <int InterOrder, int PostOrder, bool MixesClean, bool Steady>
struct Section
{
    // The step at which each part takes base sample b is b plus its lag. Each stage's shaping
    // and filtering, and the clean channel's curve and the mix, are parts of their own: a part
    // as long as a whole stage held its tanh's chain of dependent operations beside the
    // filter's, more than the processor looks ahead across.
    static constexpr int upSecond = 1, upThird = 2, shapeFirst = 3, filterFirst = 4, shapeSecond = 5, filterSecond = 6,
                         mix = 7, downThird = 8, downSecond = 9, downFirst = 10;

    QUELLAR_AVX2_INLINE Section (PolyphaseOversamplerAvx2::Stages& s, float* uIn, float* vIn, const float* distortionIn,
                                 const float* cleanIn, float* outputIn, int numSamples, const OversampledAmplifier::Glides& glides,
                                 BlockCascade& inter, BlockCascade& post) noexcept
        : stages (s), up (s), down (s), shaper (glides, inter, post), u (uIn), v (vIn), distortion (distortionIn),
          clean (cleanIn), output (outputIn), last (numSamples - 1)
    {
    }

    QUELLAR_AVX2_INLINE void save() noexcept
    {
        up.save (stages);
        down.save (stages);
        shaper.save();
    }

    QUELLAR_AVX2_INLINE static __m256 indexOf (int b) noexcept
    {
        return _mm256_add_ps (firstIndex(), _mm256_set1_ps (static_cast<float> (lanes * b)));
    }

    // Whether the part of this lag has a base sample at step t: asked where Checked, else known
    // from the lags that run, Lo to Hi (all in the steady steps, fewer as the loop fills and
    // drains).
    template <int Lo, int Hi, bool Checked, int Lag>
    QUELLAR_AVX2_INLINE bool has (int t) const noexcept
    {
        if constexpr (Checked)
            return t - Lag >= 0 && t - Lag <= last;
        else
            return Lo <= Lag && Lag <= Hi;
    }

    // The latest part first, so that a part reads what the part after it handed on at the step
    // before, before that part replaces it.
    template <int Lo, int Hi, bool Checked>
    QUELLAR_AVX2_INLINE void step (int t) noexcept
    {
        if (has<Lo, Hi, Checked, downFirst> (t))
            output[t - downFirst] = down.runFirst();

        if (has<Lo, Hi, Checked, downSecond> (t))
            down.runSecond();

        if (has<Lo, Hi, Checked, downThird> (t))
            down.runThird (u + lanes * (t - downThird));

        if (has<Lo, Hi, Checked, mix> (t))
            shaper.mixCurved (u + lanes * (t - mix), v + lanes * (t - mix), indexOf (t - mix));

        if (has<Lo, Hi, Checked, filterSecond> (t))
            shaper.filterSecond (u + lanes * (t - filterSecond));

        if (has<Lo, Hi, Checked, shapeSecond> (t))
            shaper.shapeSecond (u + lanes * (t - shapeSecond), indexOf (t - shapeSecond));

        if (has<Lo, Hi, Checked, filterFirst> (t))
            shaper.filterFirst (u + lanes * (t - filterFirst));

        if (const auto b = t - shapeFirst; has<Lo, Hi, Checked, shapeFirst> (t))
        {
            const auto index = indexOf (b);
            shaper.shapeFirst (u + lanes * b, index);
            shaper.cleanCurve (v + lanes * b, index);
        }

        if (has<Lo, Hi, Checked, upThird> (t))
            up.runThird (u + lanes * (t - upThird), v + lanes * (t - upThird));

        if (has<Lo, Hi, Checked, upSecond> (t))
            up.runSecond();

        if (has<Lo, Hi, Checked, 0> (t))
            up.runFirst (distortion[t], clean[t]);
    }

    // The first and last steps of a block longer than the lags, each with its parts known.
    template <int... T>
    QUELLAR_AVX2_INLINE void fill (std::integer_sequence<int, T...>) noexcept
    {
        (step<0, T, false> (T), ...);
    }

    template <int... K>
    QUELLAR_AVX2_INLINE void drain (int numSamples, std::integer_sequence<int, K...>) noexcept
    {
        (step<K + 1, downFirst, false> (numSamples + K), ...);
    }

    PolyphaseOversamplerAvx2::Stages& stages;
    PolyphaseOversamplerAvx2::UpFused up;
    PolyphaseOversamplerAvx2::DownFused down;
    Shaper<InterOrder, PostOrder, MixesClean, Steady> shaper;
    float* const u;
    float* const v;
    const float* const distortion;
    const float* const clean;
    float* const output;
    const int last;
};

template <int InterOrder, int PostOrder, bool MixesClean, bool Steady>
QUELLAR_AVX2 void sectionBlocks (PolyphaseOversamplerAvx2::Stages& stages, float* u, float* v,
                                 const float* distortion, const float* clean, float* output, int numSamples,
                                 const OversampledAmplifier::Glides& glides, BlockCascade& inter, BlockCascade& post) noexcept
{
    using S = Section<InterOrder, PostOrder, MixesClean, Steady>;
    S section (stages, u, v, distortion, clean, output, numSamples, glides, inter, post);

    if (numSamples <= S::downFirst)
    {
        for (int t = 0; t < numSamples + S::downFirst; ++t)
            section.template step<0, S::downFirst, true> (t);
    }
    else
    {
        section.fill (std::make_integer_sequence<int, S::downFirst>());

        // From the last part's first sample to the first part's last, every part works at every step.
        for (int t = S::downFirst; t < numSamples; ++t)
            section.template step<0, S::downFirst, false> (t);

        section.drain (numSamples, std::make_integer_sequence<int, S::downFirst>());
    }

    section.save();
}
} // namespace

void OversampledAmplifier::shapeAvx2 (float* u, const float* v, int n, const Glides& glides) noexcept
{
    // The orders of this amplifier's designs: a first- and a second-order section between the
    // stages, two second-order sections and a first-order one after.
    jassert (interStage.getOrder() == 3 && postStage.getOrder() == 5);

    if (glides.mixesClean())
        shapeBlocks<3, 5, true> (u, v, n, glides, interStage, postStage);
    else
        shapeBlocks<3, 5, false> (u, v, n, glides, interStage, postStage);
}

bool OversampledAmplifier::processSectionAvx2 (const float* distortion, const float* clean, float* output, int numSamples,
                                               const Glides& glides) noexcept
{
    auto& stages = oversampler.stages;

    if (! oversampler.usesFusedPath() || ! PolyphaseOversamplerAvx2::hasFusedDesign (stages)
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

#else

void OversampledAmplifier::shapeAvx2 (float* u, const float* v, int n, const Glides& glides) noexcept
{
    shapeSse2 (u, v, n, glides);
}

bool OversampledAmplifier::processSectionAvx2 (const float*, const float*, float*, int, const Glides&) noexcept
{
    return false;
}

#endif
