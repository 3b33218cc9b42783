#include <gtest/gtest.h>

#include "effects/Compressor.h"
#include "effects/PortableMath.h"
#include "tests/EffectTestSignals.h"
#include "tests/GuitarSignal.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;

struct Settings { float sustain = 5.0f, attackMs = 10.0f, levelDb = 0.0f, blend = 1.0f, mix = 1.0f; };

void run (Compressor& c, std::vector<float>& data, const Settings& s, int chunk = 512)
{
    for (int start = 0; start < (int) data.size(); start += chunk)
        c.process (data.data() + start, std::min (chunk, (int) data.size() - start),
                   s.sustain, s.attackMs, s.levelDb, s.blend, s.mix, s.mix);
}

// A square wave: its magnitude, and so the peak envelope, is constant.
std::vector<float> square (int numSamples, float amplitude)
{
    std::vector<float> out ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = (i / 24) % 2 == 0 ? amplitude : -amplitude;

    return out;
}

// The gain applied per square-wave period, in dB relative to the input's level.
std::vector<double> gainDbPerPeriod (const std::vector<float>& in, const std::vector<float>& out)
{
    std::vector<double> db;

    for (size_t i = 0; i + 48 <= out.size(); i += 48)
        db.push_back (effect_test::toDb (effect_test::rms (out.data() + i, 48) / std::abs (in[i])));

    return db;
}
} // namespace

TEST (Compressor, StaticCurveFollowsSustain)
{
    juce::ScopedNoDenormals noDenormals;

    // Output level for a steady input level; the numbers come from threshold -8 - 3.2 s,
    // ratio 3 + 0.9 s and make-up (1 - 1/ratio) x -threshold x 0.75, with the 6 dB knee.
    struct Case { float sustain, inDb, outDb; };
    const Case cases[] = {
        { 0.0f, -30.0f, -26.0f },    // below the knee: make-up gain only
        { 0.0f,  -8.0f,  -4.5f },    // at the threshold: halfway into the knee
        { 0.0f,   0.0f,  -1.333f },
        { 2.5f,  -6.0f,  -4.381f },
        { 5.0f, -40.0f, -24.4f },
        { 5.0f, -24.0f,  -9.05f },
        { 5.0f, -12.0f,  -6.8f },
        { 10.0f, -50.0f, -22.5f },
        { 10.0f, -41.0f, -13.806f },
        { 10.0f, -20.0f, -10.833f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sustain " << c.sustain << ", input " << c.inDb << " dB");
        Compressor compressor;
        compressor.prepare (sampleRate);

        const auto in = square ((int) sampleRate * 3, juce::Decibels::decibelsToGain (c.inDb));
        auto out = in;
        run (compressor, out, { c.sustain, 5.0f });

        const auto tail = (int) in.size() - 4800;
        const auto outDb = effect_test::toDb (effect_test::rms (out.data() + tail, 4800));
        EXPECT_NEAR (outDb, c.outDb, 0.3);
    }
}

TEST (Compressor, AttackAndReleaseTimes)
{
    juce::ScopedNoDenormals noDenormals;

    // Above the knee the gain in dB is linear in the envelope's dB. After a step up the
    // envelope closes on the new level as exp (-t / attack); after a drop its dB value falls by
    // 8.686 dB per release time (0.12 s at sustain 0 up to 0.52 s at sustain 10).
    struct Case { float sustain, attackMs; double releaseSeconds; };
    const Case cases[] = { { 0.0f, 5.0f, 0.12 }, { 5.0f, 20.0f, 0.32 }, { 10.0f, 50.0f, 0.52 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sustain);
        const auto thresholdDb = -8.0 - c.sustain * 3.2;
        const auto slope = 1.0 - 1.0 / (c.sustain * 0.9 + 3.0);
        const auto attack = c.attackMs / 1000.0;

        // -20 dB above the threshold, a step up to 0 dB, then a drop to -80 dB.
        auto in = square ((int) sampleRate, juce::Decibels::decibelsToGain ((float) thresholdDb + 5.0f));
        const auto stepAt = (int) in.size();
        const auto loud = square ((int) sampleRate, 1.0f);
        in.insert (in.end(), loud.begin(), loud.end());
        const auto dropAt = (int) in.size();
        const auto quiet = square ((int) sampleRate * 3, juce::Decibels::decibelsToGain (-80.0f));
        in.insert (in.end(), quiet.begin(), quiet.end());

        Compressor compressor;
        compressor.prepare (sampleRate);
        auto out = in;
        run (compressor, out, { c.sustain, c.attackMs });

        const auto gainDb = gainDbPerPeriod (in, out);
        const auto gainAt = [&] (int from, double seconds) { return gainDb[(size_t) ((from + seconds * sampleRate) / 48)]; };

        // Attack: the distance to the final gain shrinks by e per attack time.
        const auto settled = gainAt (dropAt, -0.01);
        const auto distance = [&] (double seconds) { return std::log (gainAt (stepAt, seconds) - settled); };
        const auto measuredAttack = 2.0 * attack / (distance (3.0 * attack) - distance (5.0 * attack));
        EXPECT_NEAR (measuredAttack * 1000.0, c.attackMs, 0.05 * c.attackMs);

        // Release, while the envelope is still at least 4 dB above the threshold.
        const auto start = 0.01;
        const auto span = 0.5 * (-thresholdDb - 4.0) / 8.6859 * c.releaseSeconds;
        const auto envelopeFallDb = (gainAt (dropAt, start + span) - gainAt (dropAt, start)) / slope;
        EXPECT_NEAR (8.6859 * span / envelopeFallDb, c.releaseSeconds, 0.05 * c.releaseSeconds);
    }
}

TEST (Compressor, BlendZeroAndMixZeroAreIdentities)
{
    juce::ScopedNoDenormals noDenormals;
    const auto in = effect_test::noise ((int) sampleRate, 3, 0.9f);

    // Mix 0 leaves the input bit for bit, whatever the settings.
    for (const Settings s : { Settings { 10.0f, 1.0f, 12.0f, 1.0f, 0.0f }, Settings { 0.0f, 50.0f, -12.0f, 0.3f, 0.0f } })
    {
        Compressor compressor;
        compressor.prepare (sampleRate);
        auto out = in;
        run (compressor, out, s);
        EXPECT_EQ (out, in);
    }

    // Blend 0: only the output level acts; 0 dB is the input bit for bit, +6.02 dB doubles it.
    {
        Compressor compressor;
        compressor.prepare (sampleRate);
        auto out = in;
        run (compressor, out, { 10.0f, 1.0f, 0.0f, 0.0f, 1.0f });
        EXPECT_EQ (out, in);

        out = in;
        run (compressor, out, { 10.0f, 1.0f, 6.0206f, 0.0f, 1.0f });

        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR (out[i], 2.0f * in[i], 1e-6f);
    }
}

TEST (Compressor, KeepsFollowingTheInputWhileFadedOut)
{
    juce::ScopedNoDenormals noDenormals;
    const auto in = effect_test::noise ((int) sampleRate, 5, 0.8f);
    const Settings on { 7.0f, 3.0f, 2.0f, 0.8f, 1.0f };

    Compressor always;
    always.prepare (sampleRate);
    auto expected = in;
    run (always, expected, on);

    // Faded out for the first half: the envelope and gain still run, so the second half
    // matches a compressor that was on all along.
    Compressor switched;
    switched.prepare (sampleRate);
    auto out = in;
    const auto half = (int) in.size() / 2;
    switched.process (out.data(), half, on.sustain, on.attackMs, on.levelDb, on.blend, 0.0f, 0.0f);
    switched.process (out.data() + half, half, on.sustain, on.attackMs, on.levelDb, on.blend, 1.0f, 1.0f);

    for (int i = half; i < (int) in.size(); ++i)
        ASSERT_EQ (out[(size_t) i], expected[(size_t) i]) << i;
}

namespace
{
// The compressor as written sample by sample, with the same side-chain arithmetic: the stage
// works its runs in passes and four gains at a time, and must give exactly these samples.
struct PlainCompressor
{
    double sampleRate = 48000.0;
    float envelope = 0.0f, smoothedGain = 1.0f;

    static float dbToGain (float db) { return db > -100.0f ? PortableMath::pow10 (db * 0.05f) : 0.0f; }

    void process (float* data, int numSamples, const Settings& s, float mixStart, float mixEnd)
    {
        const auto attack = static_cast<float> (std::exp (-1.0 / ((s.attackMs / 1000.0f) * sampleRate)));
        const auto release = static_cast<float> (std::exp (-1.0 / ((s.sustain * 0.04f + 0.12f) * sampleRate)));
        const auto smoothing = static_cast<float> (std::exp (-1.0 / (0.002 * sampleRate)));
        const auto slope = 1.0f - 1.0f / (s.sustain * 0.9f + 3.0f);
        const auto threshold = -8.0f - s.sustain * 3.2f;
        const auto makeup = slope * (-threshold) * 0.75f;
        const auto levelGain = dbToGain (s.levelDb);
        const auto step = (mixEnd - mixStart) / static_cast<float> (numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = data[i];
            const auto magnitude = std::abs (x);
            const auto k = magnitude > envelope ? attack : release;
            envelope = (1.0f - k) * magnitude + k * envelope;

            const auto envDb = envelope > 0.0f ? std::max (20.0f * PortableMath::log10 (envelope), -100.0f) : -100.0f;
            const auto over = envDb - threshold;
            auto reduction = 0.0f;

            if (over > 3.0f)
                reduction = slope * over;
            else if (over > -3.0f)
                reduction = slope * (over + 3.0f) * (over + 3.0f) / 12.0f;

            smoothedGain = (1.0f - smoothing) * dbToGain (makeup - reduction) + smoothing * smoothedGain;

            const auto y = (smoothedGain * x * s.blend + (1.0f - s.blend) * x) * levelGain;
            const auto mix = mixEnd - step * static_cast<float> (numSamples - 1 - i);
            data[i] = (y - x) * mix + x;
        }
    }
};
} // namespace

// A minute of played guitar through every corner of the curve: below the knee, in it, far over
// it, at several chunk sizes (runs cut anywhere) and with the mix fading in and out.
TEST (Compressor, SoundsExactlyAsItsPlainSampleBySampleForm)
{
    juce::ScopedNoDenormals noDenormals;
    const auto guitar = makeGuitarSignal (sampleRate, 60.0, 1);

    struct Case { const char* name; float inputGain; Settings settings; int chunk; };
    const Case cases[] = {
        { "factory settings, host blocks of 128", 1.0f, { 5.0f, 8.0f, 0.0f, 0.75f }, 128 },
        { "quiet input, little sustain, odd chunks", 0.05f, { 0.0f, 1.0f, 6.0f, 1.0f }, 37 },
        { "hot input, most sustain, long chunks", 8.0f, { 10.0f, 50.0f, -3.0f, 0.3f }, 1000 },
        { "one sample at a time", 1.0f, { 7.0f, 3.0f, 2.0f, 0.8f }, 1 },
    };

    // The baseline build gives the plain form's every bit; the AVX2 build, whose multiply-adds
    // are fused, the same within rounding.
    struct Build { const char* name; bool avx2; float tolerance; };
    const Build builds[] = { { "baseline build", false, 0.0f }, { "AVX2 build", true, 1.0e-5f } };

    for (const auto& build : builds)
    for (const auto& c : cases)
    {
        if (build.avx2 && ! hasAvx2AndFma())
            continue;

        SCOPED_TRACE (build.name);
        SCOPED_TRACE (c.name);
        std::vector<float> expected ((size_t) guitar.getNumSamples());

        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = guitar.getSample (0, (int) i) * c.inputGain;

        auto out = expected;
        Compressor compressor;
        compressor.setAvx2 (build.avx2);
        compressor.prepare (sampleRate);
        PlainCompressor plain;

        for (int start = 0, chunk = 0; start < (int) out.size(); start += c.chunk, ++chunk)
        {
            const auto n = std::min (c.chunk, (int) out.size() - start);
            // Off, fading in, on, fading out, in turn.
            const float mixes[] = { 0.0f, 0.0f, 1.0f, 1.0f };
            const auto mixStart = mixes[(chunk / 50) % 4], mixEnd = mixes[(chunk / 50 + (chunk % 50 == 49 ? 1 : 0)) % 4];
            compressor.process (out.data() + start, n, c.settings.sustain, c.settings.attackMs, c.settings.levelDb,
                                c.settings.blend, mixStart, mixEnd);
            plain.process (expected.data() + start, n, c.settings, mixStart, mixEnd);
        }

        int mismatches = 0;

        for (size_t i = 0; i < out.size(); ++i)
            if (! (std::abs (out[i] - expected[i]) <= build.tolerance * std::max (1.0f, std::abs (expected[i]))) && ++mismatches <= 5)
                ADD_FAILURE() << "sample " << i << ": " << out[i] << ", plainly " << expected[i];

        EXPECT_EQ (mismatches, 0);
    }
}
