#include <gtest/gtest.h>

#include "effects/Chorus.h"
#include "effects/Compressor.h"
#include "effects/Doubler.h"
#include "effects/PingPongDelay.h"
#include "effects/Reverb.h"
#include "tests/EffectTestSignals.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace
{
// Every stage seen the same way: stereo in, stereo out, with its mix moving from start to end
// across the chunk. The settings are fixed and lively.
class Stage
{
public:
    virtual ~Stage() = default;
    virtual void prepare (double sampleRate) = 0;
    virtual void process (const float* inL, const float* inR, float* outL, float* outR, int n, float mixStart, float mixEnd) = 0;
    virtual StageCodePath& codePath() = 0;
};

struct CompressorStage : Stage
{
    Compressor stage;
    void prepare (double rate) override { stage.prepare (rate); }
    StageCodePath& codePath() override { return stage; }
    void process (const float* inL, const float*, float* outL, float* outR, int n, float a, float b) override
    {
        std::copy (inL, inL + n, outL);
        stage.process (outL, n, 8.0f, 2.0f, 3.0f, 0.8f, a, b);
        std::copy (outL, outL + n, outR);
    }
};

struct DoublerStage : Stage
{
    Doubler stage;
    void prepare (double rate) override { stage.prepare (rate); }
    StageCodePath& codePath() override { return stage; }
    void process (const float* inL, const float*, float* outL, float* outR, int n, float a, float b) override
    {
        stage.process (inL, outL, outR, n, 0.85f, a, b);
    }
};

struct ChorusStage : Stage
{
    Chorus stage;
    void prepare (double rate) override { stage.prepare (rate); }
    StageCodePath& codePath() override { return stage; }
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, float a, float b) override
    {
        stage.process (inL, inR, outL, outR, n, 5.0f, 10.0f, a, b);
    }
};

struct PingPongStage : Stage
{
    PingPongDelay stage;
    float timeMs = 60.0f;
    void prepare (double rate) override { stage.prepare (rate); }
    StageCodePath& codePath() override { return stage; }
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, float a, float b) override
    {
        std::copy (inL, inL + n, outL);
        std::copy (inR, inR + n, outR);
        stage.process (outL, outR, n, timeMs, 0.9f, a, b);
    }
};

struct ReverbStage : Stage
{
    Reverb stage;
    void prepare (double rate) override { stage.prepare (rate); }
    StageCodePath& codePath() override { return stage; }
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, float a, float b) override
    {
        std::copy (inL, inL + n, outL);
        std::copy (inR, inR + n, outR);
        stage.process (outL, outR, n, 10.0f, a, b);
    }
};

struct NamedStage
{
    const char* name;
    std::function<std::unique_ptr<Stage>()> make;
};

const NamedStage stages[] = {
    { "compressor", [] { return std::make_unique<CompressorStage>(); } },
    { "doubler",    [] { return std::make_unique<DoublerStage>(); } },
    { "chorus",     [] { return std::make_unique<ChorusStage>(); } },
    { "ping-pong",  [] { return std::make_unique<PingPongStage>(); } },
    { "reverb",     [] { return std::make_unique<ReverbStage>(); } },
};

struct Stereo { std::vector<float> left, right; };

// Runs the stage over the input in the given chunk lengths (repeated), each chunk with its own
// mix ramp taken from mixAt (chunk index -> value at its start; the next chunk's start is its end).
Stereo run (Stage& stage, const Stereo& in, const std::vector<int>& chunks, const std::function<float (int)>& mixAt)
{
    Stereo out { std::vector<float> (in.left.size()), std::vector<float> (in.left.size()) };
    int chunk = 0;

    for (int start = 0; start < (int) in.left.size(); ++chunk)
    {
        const auto n = std::min (chunks[(size_t) chunk % chunks.size()], (int) in.left.size() - start);
        stage.process (in.left.data() + start, in.right.data() + start, out.left.data() + start, out.right.data() + start,
                       n, mixAt (chunk), mixAt (chunk + 1));
        start += n;
    }

    return out;
}
} // namespace

TEST (EffectStages, MixMovesLinearlyAcrossEachChunk)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;
    const Stereo in { effect_test::noise (48000, 61, 0.7f), effect_test::noise (48000, 62, 0.7f) };
    const std::vector<int> chunks { 512, 32, 2048, 100, 7 };

    // A fade in, a hold, a partial fade out and back, a fade to zero.
    const float ramp[] = { 0.0f, 0.25f, 1.0f, 1.0f, 0.6f, 0.6f, 0.9f, 0.0f, 0.0f };
    const auto mixAt = [&] (int chunk) { return ramp[std::min (chunk, (int) std::size (ramp) - 1)]; };

    for (const auto& named : stages)
    {
        SCOPED_TRACE (named.name);
        auto dryStage = named.make(), fullStage = named.make(), fadedStage = named.make();
        dryStage->prepare (sampleRate);
        fullStage->prepare (sampleRate);
        fadedStage->prepare (sampleRate);

        // A stage's state does not depend on its mix, so the faded run can be predicted from
        // a run at mix 0 and one at mix 1.
        const auto dry = run (*dryStage, in, chunks, [] (int) { return 0.0f; });
        const auto full = run (*fullStage, in, chunks, [] (int) { return 1.0f; });
        const auto faded = run (*fadedStage, in, chunks, mixAt);

        const auto isChorus = std::string (named.name) == "chorus";
        int chunk = 0;
        double worst = 0.0;

        for (int start = 0; start < (int) in.left.size(); ++chunk)
        {
            const auto n = std::min (chunks[(size_t) chunk % chunks.size()], (int) in.left.size() - start);
            const double a = mixAt (chunk), b = mixAt (chunk + 1);

            for (int k = 0; k < n; ++k)
            {
                const auto i = (size_t) (start + k);
                const auto m = a + (b - a) * (k + 1) / n; // the end value on the last sample

                for (const auto side : { &Stereo::left, &Stereo::right })
                {
                    const double x = (dry.*side)[i], y = (full.*side)[i];
                    double expected;

                    if (isChorus)
                    {
                        // (wet x level + dry) / (0.3 x level + 1), the wet part read from level 1.
                        const auto wetPart = 1.3 * y - x;
                        expected = (wetPart * m + x) / (0.3 * m + 1.0);
                    }
                    else
                    {
                        expected = x + (y - x) * m;
                    }

                    worst = std::max (worst, std::abs ((faded.*side)[i] - expected));
                }
            }

            start += n;
        }

        EXPECT_LT (worst, 2.0e-6);

        // Where the mix has come back to 0 the output is the input, bit for bit.
        const auto tail = in.left.size() - 100;
        EXPECT_TRUE (std::equal (faded.left.begin() + (long) tail, faded.left.end(), dry.left.begin() + (long) tail));
    }
}

TEST (EffectStages, DelayReadsStayInsideTheStorageAtEveryRate)
{
    juce::ScopedNoDenormals noDenormals;

    // A read that would wrap past the storage or reach an unwritten slot trips an assertion in
    // the delay line, which fails the test. Each stage is driven through its longest and
    // shortest delays.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto seconds = [rate] (double s) { return (int) (s * rate); };
        const auto noise = [] (int n) { return Stereo { effect_test::noise (n, 71, 0.9f), effect_test::noise (n, 72, 0.9f) }; };
        const auto mixOne = [] (int) { return 1.0f; };

        DoublerStage doubler;
        doubler.prepare (rate);
        run (doubler, noise (seconds (3.0)), { 512 }, mixOne);

        // The chorus sweeps its whole range at depth 10 within one 5 Hz cycle.
        ChorusStage chorus;
        chorus.prepare (rate);
        run (chorus, noise (seconds (0.5)), { 512 }, mixOne);

        // The ping-pong delay at its shortest time, then gliding to its longest.
        PingPongStage pingPong;
        pingPong.prepare (rate);
        run (pingPong, noise (seconds (0.5)), { 512 }, mixOne);
        pingPong.timeMs = 1500.0f;
        run (pingPong, noise (seconds (2.0)), { 512 }, mixOne);

        // The reverb's slowest line modulation (0.29 Hz) takes 3.45 s for a cycle.
        ReverbStage reverb;
        reverb.prepare (rate);
        run (reverb, noise (seconds (3.5)), { 512 }, mixOne);
    }
}

TEST (EffectStages, SilenceAfterTheTailIsExactSilence)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;

    for (const auto& named : stages)
    {
        SCOPED_TRACE (named.name);
        auto stage = named.make();
        stage->prepare (sampleRate);
        run (*stage, { effect_test::noise (96000, 81, 1.0f), effect_test::noise (96000, 82, 1.0f) }, { 512 }, [] (int) { return 1.0f; });

        const Stereo silence { std::vector<float> (512), std::vector<float> (512) };
        int silentBlocks = 0, block = 0;

        for (; block < 20000 && silentBlocks < 100; ++block)
        {
            const auto out = run (*stage, silence, { 512 }, [] (int) { return 1.0f; });
            const auto silent = std::all_of (out.left.begin(), out.left.end(), [] (float x) { return x == 0.0f; })
                             && std::all_of (out.right.begin(), out.right.end(), [] (float x) { return x == 0.0f; });
            silentBlocks = silent ? silentBlocks + 1 : 0;
        }

        EXPECT_EQ (silentBlocks, 100);
    }
}

TEST (EffectStages, SwitchedOnAfterARestSoundsAsIfHeardAllAlong)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;

    // At rest (mix 0) a stage skips what only reaches its outputs, but its lines and filters run
    // on exactly as when heard: heard, faded out, rested, faded in again, it gives bit for bit
    // what it gives heard all along. Chunks of several lengths move the rest's edges through
    // the stages' own runs of samples.
    const Stereo in { effect_test::noise (144000, 91, 0.7f), effect_test::noise (144000, 92, 0.7f) };
    const std::vector<int> chunks { 512, 32, 2048, 100, 7, 300, 1 };
    const auto restFrom = 12, restTo = 60; // chunk indices: a fade out into the first, a fade in out of the last
    const auto mixAt = [&] (int chunk) { return chunk > restFrom && chunk <= restTo ? 0.0f : 1.0f; };

    for (const auto& named : stages)
    {
        SCOPED_TRACE (named.name);
        auto restedStage = named.make(), heardStage = named.make();
        restedStage->prepare (sampleRate);
        heardStage->prepare (sampleRate);

        const auto rested = run (*restedStage, in, chunks, mixAt);
        const auto heard = run (*heardStage, in, chunks, [] (int) { return 1.0f; });

        size_t restEnd = 0;

        for (int chunk = 0; chunk <= restTo; ++chunk)
            restEnd += (size_t) chunks[(size_t) chunk % chunks.size()];

        ASSERT_LT (restEnd, in.left.size());

        for (const auto side : { &Stereo::left, &Stereo::right })
        {
            const auto& a = rested.*side;
            const auto& b = heard.*side;
            const auto firstDifference = std::mismatch (a.begin() + (long) restEnd, a.end(), b.begin() + (long) restEnd).first;
            EXPECT_TRUE (firstDifference == a.end()) << "differs " << (firstDifference - a.begin()) - (long) restEnd
                                                     << " samples after the fade in";
        }
    }
}

TEST (EffectStages, BothBuildsSoundAlike)
{
    if (! hasAvx2AndFma())
        GTEST_SKIP() << "this processor runs the baseline build only";

    juce::ScopedNoDenormals noDenormals;
    constexpr double sampleRate = 48000.0;

    // The AVX2 build fuses multiply-adds, so its sums round differently in the last bits: through
    // the stages' feedback, a rest and fades, the two builds must stay together far below hearing.
    // A modulated line read a last bit (of a delay of hundreds of samples) apart moves full-band
    // noise by its slope times that bit, and feedback repeats it: those stages get more room
    // than the compressor, whose gain has no line.
    const Stereo in { effect_test::noise (144000, 93, 0.7f), effect_test::noise (144000, 94, 0.7f) };
    const std::vector<int> chunks { 512, 32, 2048, 100, 7, 300, 1 };
    const auto mixAt = [] (int chunk) { return chunk > 12 && chunk <= 40 ? 0.0f : 1.0f; };

    for (const auto& named : stages)
    {
        SCOPED_TRACE (named.name);
        auto baseline = named.make(), wide = named.make();
        baseline->codePath().setAvx2 (false);
        wide->codePath().setAvx2 (true);
        ASSERT_FALSE (baseline->codePath().usesAvx2());
        ASSERT_TRUE (wide->codePath().usesAvx2());
        baseline->prepare (sampleRate);
        wide->prepare (sampleRate);

        const auto a = run (*baseline, in, chunks, mixAt);
        const auto b = run (*wide, in, chunks, mixAt);

        for (const auto side : { &Stereo::left, &Stereo::right })
        {
            float peak = 0.0f, worst = 0.0f;

            for (size_t i = 0; i < in.left.size(); ++i)
            {
                peak = std::max (peak, std::abs ((a.*side)[i]));
                worst = std::max (worst, std::abs ((a.*side)[i] - (b.*side)[i]));
            }

            EXPECT_GT (peak, 0.1f);
            EXPECT_LE (worst, (named.name == std::string ("compressor") ? 1.0e-5f : 5.0e-4f) * peak);
        }
    }
}
