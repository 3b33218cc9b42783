/*
 * Splits the framework's half-band polyphase allpass designs into four-lane coefficient tables for
 * each two-times stage, and runs up- and down-sampling through them. The constructor designs the
 * stages and takes the latency from a framework oversampler built the same way. prepare sizes the
 * buffers and then resets. Each processSamplesUp and processSamplesDown call first tries the path
 * setPath chose, fused or baseline. Where that path declines, it runs every stage over whole
 * blocks through interleaved buffers. Up-sampling fills both channels of upsampled; down-sampling
 * reads only channel 0 back to the base rate.
 */
#include "processor/amp/PolyphaseOversampler.h"

#include "processor/amp/PolyphaseOversamplerSse2.h"

#include <juce_dsp/juce_dsp.h>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define QUELLAR_OVERSAMPLER_SSE2 1
#else
 #define QUELLAR_OVERSAMPLER_SSE2 0
#endif

namespace
{
// Four float lanes: SSE2 where there is one, plain arrays elsewhere; the same operations in
// the same order either way.
#if QUELLAR_OVERSAMPLER_SSE2
using Lanes = __m128;

// load and store need 16-byte-aligned addresses, so the coefficient and state rows they read must
// be aligned; output pointers at arbitrary offsets go through storeUnaligned instead.
inline Lanes load (const float* p) noexcept                  { return _mm_load_ps (p); }
inline void store (float* p, Lanes v) noexcept               { _mm_store_ps (p, v); }
inline void storeUnaligned (float* p, Lanes v) noexcept      { _mm_storeu_ps (p, v); }
inline Lanes add (Lanes a, Lanes b) noexcept                 { return _mm_add_ps (a, b); }
inline Lanes sub (Lanes a, Lanes b) noexcept                 { return _mm_sub_ps (a, b); }
inline Lanes mul (Lanes a, Lanes b) noexcept                 { return _mm_mul_ps (a, b); }
// Bitwise: lanes of keep that are all ones take kept, zero lanes take other, so keep must hold
// only those two patterns.
inline Lanes select (Lanes keep, Lanes kept, Lanes other) noexcept
{
    return _mm_or_ps (_mm_and_ps (keep, kept), _mm_andnot_ps (keep, other));
}
// p[0], p[1], 0, 0
inline Lanes loadPair (const float* p) noexcept              { return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))); }
// p[0], p[1], p[0], p[1]
inline Lanes loadPairTwice (const float* p) noexcept          { const auto v = loadPair (p); return _mm_movelh_ps (v, v); }
// lane0 and lane1 are the direct and delayed branch outputs of a down stage.
inline float lane0 (Lanes v) noexcept                        { return _mm_cvtss_f32 (v); }
inline float lane1 (Lanes v) noexcept                        { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }
#else
struct Lanes { float v[4]; };

inline Lanes load (const float* p) noexcept                  { Lanes r; std::memcpy (r.v, p, sizeof (r.v)); return r; }
inline void store (float* p, Lanes a) noexcept               { std::memcpy (p, a.v, sizeof (a.v)); }
inline void storeUnaligned (float* p, Lanes a) noexcept      { store (p, a); }
inline Lanes add (Lanes a, Lanes b) noexcept                 { for (int i = 0; i < 4; ++i) a.v[i] = a.v[i] + b.v[i]; return a; }
inline Lanes sub (Lanes a, Lanes b) noexcept                 { for (int i = 0; i < 4; ++i) a.v[i] = a.v[i] - b.v[i]; return a; }
inline Lanes mul (Lanes a, Lanes b) noexcept                 { for (int i = 0; i < 4; ++i) a.v[i] = a.v[i] * b.v[i]; return a; }
// Any non-zero keep lane picks kept; keepMark's all-ones pattern is a NaN, and NaN != 0 is true,
// so the same marks work here.
inline Lanes select (Lanes keep, Lanes kept, Lanes other) noexcept
{
    for (int i = 0; i < 4; ++i)
        other.v[i] = keep.v[i] != 0.0f ? kept.v[i] : other.v[i];

    return other;
}
inline Lanes loadPairTwice (const float* p) noexcept          { return { { p[0], p[1], p[0], p[1] } }; }
inline Lanes loadPair (const float* p) noexcept              { return { { p[0], p[1], 0.0f, 0.0f } }; }
inline float lane0 (Lanes a) noexcept                        { return a.v[0]; }
inline float lane1 (Lanes a) noexcept                        { return a.v[1]; }
#endif

// An all-ones lane (or, for the plain arrays, any non-zero value) marks a lane to keep.
float keepMark()
{
    // The all-ones bit pattern is copied in through memcpy, since no float literal spells it.
    float f;
    const std::uint32_t bits = 0xffffffffu;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

// A stage's allpass sections for one direction, held in registers while a block runs.
template <size_t Sections>
struct Branches
{
    using Table = float[PolyphaseOversampler::maxSections][4];

    // Only the first Sections rows are loaded; rows beyond them are never read.
    Branches (const Table& coefficients, const Table& states, const float (&keepLanes)[4]) noexcept
        : keep (load (keepLanes))
    {
        for (size_t j = 0; j < Sections; ++j)
        {
            a[j] = load (coefficients[j]);
            s[j] = load (states[j]);
        }
    }

    void save (Table& states) const noexcept
    {
        for (size_t j = 0; j < Sections; ++j)
            store (states[j], s[j]);
    }

    // The framework's allpass section: y = a x + s; s = x - a y.
    Lanes run (Lanes x) noexcept
    {
        // After the loop, input holds what entered the last section, that is, the output of one
        // section fewer.
        Lanes input = x;

        for (size_t j = 0; j < Sections; ++j)
        {
            input = x;
            const auto y = add (mul (a[j], x), s[j]);
            s[j] = sub (x, mul (a[j], y));
            x = y;
        }

        // A branch with one section fewer passes the last section by.
        return select (keep, input, x);
    }

    // The states live in registers for the whole block and reach the table only through save, so
    // every run must end with save.
    Lanes a[Sections], s[Sections], keep;
};

// Each input frame (two channels) feeds both branches; the four outputs are ch0 even, ch1 even,
// ch0 odd, ch1 odd, which is already the next level's interleaved layout of two frames.
template <size_t Sections>
void upStage (PolyphaseOversampler::Stage& stage, const float* in, float* out, int numSamples) noexcept
{
    Branches<Sections> branches (stage.upCoefficients, stage.upStates, stage.upKeepLanes);

    // Lanes: channel 0 and 1 of the direct branch (even outputs), then of the delayed one (odd).
    for (int i = 0; i < numSamples; ++i)
        storeUnaligned (out + 4 * i, branches.run (loadPairTwice (in + 2 * i)));

    branches.save (stage.upStates);
}

// One channel only: each pair of inputs gives one output, the even input through the direct branch
// and the odd through the delayed one.
template <size_t Sections>
void downStage (PolyphaseOversampler::Stage& stage, const float* in, float* out, int numSamples) noexcept
{
    Branches<Sections> branches (stage.downCoefficients, stage.downStates, stage.downKeepLanes);
    // downDelay is the delayed branch's pure delay: its last output waits one output sample and is
    // averaged with the next direct output, across blocks too.
    auto delay = stage.downDelay;

    // Lanes: the direct branch on even inputs, the delayed one on odd inputs.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto y = branches.run (loadPair (in + 2 * i));
        out[i] = (delay + lane0 (y)) * 0.5f;
        delay = lane1 (y);
    }

    stage.downDelay = delay;
    branches.save (stage.downStates);
}

// Any count other than 1 to 5, zero included, runs the six-section version, so layOut's row count
// must stay between 1 and six.
template <void (*Run1) (PolyphaseOversampler::Stage&, const float*, float*, int) noexcept,
          void (*Run2) (PolyphaseOversampler::Stage&, const float*, float*, int) noexcept,
          void (*Run3) (PolyphaseOversampler::Stage&, const float*, float*, int) noexcept,
          void (*Run4) (PolyphaseOversampler::Stage&, const float*, float*, int) noexcept,
          void (*Run5) (PolyphaseOversampler::Stage&, const float*, float*, int) noexcept,
          void (*Run6) (PolyphaseOversampler::Stage&, const float*, float*, int) noexcept>
void dispatch (int sections, PolyphaseOversampler::Stage& stage, const float* in, float* out, int numSamples) noexcept
{
    switch (sections)
    {
        case 1:  Run1 (stage, in, out, numSamples); break;
        case 2:  Run2 (stage, in, out, numSamples); break;
        case 3:  Run3 (stage, in, out, numSamples); break;
        case 4:  Run4 (stage, in, out, numSamples); break;
        case 5:  Run5 (stage, in, out, numSamples); break;
        default: Run6 (stage, in, out, numSamples); break;
    }
}

// The framework keeps a stage's coefficients as one list, the direct branch's first and the
// delayed branch's after it (leaving out its pure delay), and splits the list in two at
// size - size / 2. Lanes are laid out as lane0 lane1 for the direct branch and lane2 lane3
// for the delayed one, or (down) lane0 direct and lane1 delayed.
int layOut (const juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& design,
            float (&coefficients)[PolyphaseOversampler::maxSections][4], float (&keep)[4], bool up)
{
    // Index 0 of the delayed path is skipped, being its pure delay.
    juce::Array<float> list;

    for (int i = 0; i < design.directPath.size(); ++i)
        list.add (design.directPath.getObjectPointer (i)->coefficients[0]);

    for (int i = 1; i < design.delayedPath.size(); ++i)
        list.add (design.delayedPath.getObjectPointer (i)->coefficients[0]);

    // Example: seven coefficients give delayed = 3 and direct = 4, so four rows, the fourth with a
    // zero delayed coefficient.
    const auto delayed = list.size() / 2;
    const auto direct = list.size() - delayed;
    jassert (direct <= PolyphaseOversampler::maxSections && direct >= delayed && direct - delayed <= 1);

    // A zero coefficient makes a section a one-sample delay (y = s; s = x), which is why the keep
    // lanes must bypass the extra row.
    for (int j = 0; j < direct; ++j)
    {
        const auto d = list[j];
        const auto l = j < delayed ? list[direct + j] : 0.0f;

        if (up)
        {
            coefficients[j][0] = coefficients[j][1] = d;
            coefficients[j][2] = coefficients[j][3] = l;
        }
        else
        {
            // Down rows fill only lanes 0 and 1; lanes 2 and 3 are left as they were, and
            // downStage never reads them.
            coefficients[j][0] = d;
            coefficients[j][1] = l;
        }
    }

    // Lanes left at zero take the last section's output.
    for (auto& k : keep)
        k = 0.0f;

    if (direct > delayed)
    {
        if (up)
            keep[2] = keep[3] = keepMark();
        else
            keep[1] = keepMark();
    }

    // The row count, which dispatch uses as the section count.
    return direct;
}
} // namespace

PolyphaseOversampler::PolyphaseOversampler()
{
    // The framework's maximum-quality settings for each two-times stage.
    for (int n = 0; n < numStages; ++n)
    {
        // The first stage gets half the transition width of the others; each later stage asks for
        // 10 dB less attenuation.
        const auto widthUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto widthDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const auto up = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (widthUp, -90.0f + 10.0f * static_cast<float> (n));
        const auto down = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (widthDown, -75.0f + 10.0f * static_cast<float> (n));

        auto& stage = stages[static_cast<size_t> (n)];
        stage.upSections = layOut (up, stage.upCoefficients, stage.upKeepLanes, true);
        stage.downSections = layOut (down, stage.downCoefficients, stage.downKeepLanes, false);
    }

    // The latency is the framework's own figure for this design.
    latency = juce::dsp::Oversampling<float> (1, static_cast<size_t> (numStages),
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              true, false).getLatencyInSamples();
}

// Example with maxBlock 512: interleaved[0] holds 1024 floats (two channels of 512) and
// interleaved[1] holds 2048; downsampled[0] holds 1024 floats for one channel at twice the rate.
void PolyphaseOversampler::prepare (int newMaxBlock)
{
    maxBlock = juce::jmax (1, newMaxBlock);

    for (size_t level = 0; level < interleaved.size(); ++level)
        interleaved[level].assign (static_cast<size_t> (2 * (maxBlock << level)), 0.0f);

    for (size_t level = 0; level < downsampled.size(); ++level)
        downsampled[level].assign (static_cast<size_t> (maxBlock << (level + 1)), 0.0f);

    // Two channels of maxBlock x factor samples, the distortion and the clean path.
    upsampled.setSize (2, maxBlock * factor);
    upsampled.clear();
    reset();
}

// Coefficients are kept; every path's states are cleared, including the Previous arrays that only
// the other paths use.
void PolyphaseOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto& section : stage.upStates)
            std::fill (std::begin (section), std::end (section), 0.0f);

        for (auto& section : stage.downStates)
            std::fill (std::begin (section), std::end (section), 0.0f);

        stage.downDelay = 0.0f;

        for (auto& section : stage.upPrevious)
            std::fill (std::begin (section), std::end (section), 0.0f);

        for (auto& section : stage.downPrevious)
            std::fill (std::begin (section), std::end (section), 0.0f);
    }
}

// Reset so that no path carries on from states another path left behind.
void PolyphaseOversampler::setPath (Path newPath) noexcept
{
    path = newPath;

   #if ! QUELLAR_OVERSAMPLER_STEPS_SSE2
    // Without the stepped SSE2 build, baseline turns into the framework path.
    if (path == Path::baseline)
        path = Path::framework;
   #endif

    reset();
}

#if QUELLAR_OVERSAMPLER_STEPS_SSE2
// The baseline path's three stages of each direction run a base sample apart in one loop, so
// that their recurrences overlap; the loop runs two samples on to finish the block.
bool PolyphaseOversampler::processSamplesUpBaseline (const float* channel0, const float* channel1, int numSamples) noexcept
{
    // A design these steps cannot take sends the caller to the stage-by-stage loop.
    if (! PolyphaseOversamplerSse2::hasDesign (stages))
        return false;

    PolyphaseOversamplerSse2::UpSteps up (stages);
    auto* out0 = upsampled.getWritePointer (0);
    auto* out1 = upsampled.getWritePointer (1);

    // Example with numSamples 4: runFirst works at steps 0 to 3, runSecond at 1 to 4, runThird at
    // 2 to 5, each writing base sample t - 2's eight outputs. The later stage runs first within a
    // step, so it reads what the earlier one handed on at the previous step before that is
    // replaced.
    for (int t = 0; t < numSamples + 2; ++t)
    {
        if (t >= 2)
            up.runThird (out0 + factor * (t - 2), out1 + factor * (t - 2));

        if (t >= 1 && t <= numSamples)
            up.runSecond();

        if (t < numSamples)
            up.runFirst (channel0[t], channel1[t]);
    }

    up.save (stages);
    return true;
}

bool PolyphaseOversampler::processSamplesDownBaseline (float* output, int numSamples) noexcept
{
    if (! PolyphaseOversamplerSse2::hasDesign (stages))
        return false;

    PolyphaseOversamplerSse2::DownSteps down (stages);
    const auto* in = upsampled.getReadPointer (0);

    // Mirrored order: runThird takes base sample t's eight oversampled inputs, and runFirst gives
    // base sample t - 2's output two steps later.
    for (int t = 0; t < numSamples + 2; ++t)
    {
        if (t >= 2)
            output[t - 2] = down.runFirst();

        if (t >= 1 && t <= numSamples)
            down.runSecond();

        if (t < numSamples)
            down.runThird (in + factor * t);
    }

    down.save (stages);
    return true;
}
#else
// Returning false sends each call to the stage-by-stage loop.
bool PolyphaseOversampler::processSamplesUpBaseline (const float*, const float*, int) noexcept { return false; }
bool PolyphaseOversampler::processSamplesDownBaseline (float*, int) noexcept                 { return false; }
#endif

void PolyphaseOversampler::processSamplesUp (const float* channel0, const float* channel1, int numSamples) noexcept
{
    jassert (numSamples <= maxBlock);

    if (path == Path::fused && processSamplesUpFused (channel0, channel1, numSamples))
        return;

    if (path == Path::baseline && processSamplesUpBaseline (channel0, channel1, numSamples))
        return;

    // The stage-by-stage loop: both channels are interleaved into level 0, frame by frame.
    auto* in = interleaved[0].data();

    for (int i = 0; i < numSamples; ++i)
    {
        in[2 * i] = channel0[i];
        in[2 * i + 1] = channel1[i];
    }

    // Stage n runs numSamples << n frames; with 64 samples, 64 become 128, 256, then 512 = 64 x 8
    // at the top level.
    for (int n = 0; n < numStages; ++n)
    {
        auto& stage = stages[static_cast<size_t> (n)];
        dispatch<upStage<1>, upStage<2>, upStage<3>, upStage<4>, upStage<5>, upStage<6>> (
            stage.upSections, stage, interleaved[static_cast<size_t> (n)].data(),
            interleaved[static_cast<size_t> (n + 1)].data(), numSamples << n);
    }

    // The top level is split back into the two channels.
    const auto* top = interleaved[numStages].data();
    auto* out0 = upsampled.getWritePointer (0);
    auto* out1 = upsampled.getWritePointer (1);

    for (int i = 0; i < numSamples * factor; ++i)
    {
        out0[i] = top[2 * i];
        out1[i] = top[2 * i + 1];
    }
}

void PolyphaseOversampler::processSamplesDown (float* output, int numSamples) noexcept
{
    jassert (numSamples <= maxBlock);

    if (path == Path::fused && processSamplesDownFused (output, numSamples))
        return;

    if (path == Path::baseline && processSamplesDownBaseline (output, numSamples))
        return;

    // Only channel 0 is brought back down.
    const float* in = upsampled.getReadPointer (0);

    // Highest stage first; stage n gives numSamples << n outputs, and stage 0 writes straight into
    // output.
    for (int n = numStages - 1; n >= 0; --n)
    {
        auto& stage = stages[static_cast<size_t> (n)];
        auto* out = n > 0 ? downsampled[static_cast<size_t> (n - 1)].data() : output;
        dispatch<downStage<1>, downStage<2>, downStage<3>, downStage<4>, downStage<5>, downStage<6>> (
            stage.downSections, stage, in, out, numSamples << n);
        in = out;
    }
}
