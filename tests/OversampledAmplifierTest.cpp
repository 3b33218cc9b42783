#include <gtest/gtest.h>

#include "processor/amp/OversampledAmplifier.h"
#include "tests/AmpTestSupport.h"
#include "tests/GuitarSignal.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

#include <cmath>
#include <tuple>
#include <vector>

namespace
{
using Path = OversampledAmplifier::CodePath;
constexpr double baseRate = 48000.0;
constexpr double oversampledRate = 8.0 * baseRate;

// The oversampled part computed in double precision: the same filter coefficients in the
// sections' own recurrences, and the exact tanh.
struct Reference
{
    struct Section
    {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;

        explicit Section (const Biquad& filter)
        {
            const auto* c = filter.coefficients->getRawCoefficients();

            if (filter.coefficients->getFilterOrder() >= 2)
                std::tie (b0, b1, b2, a1, a2) = std::make_tuple (c[0], c[1], c[2], c[3], c[4]);
            else
                std::tie (b0, b1, a1) = std::make_tuple (c[0], c[1], c[2]);
        }

        double run (double x)
        {
            const auto y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    explicit Reference (const OversampledAmplifier& a)
        : inter { Section (a.interStageHighPass), Section (a.interStageLowPass) },
          post { Section (a.postHighPass), Section (a.postLowPass), Section (a.postPeak) }
    {
    }

    static double at (AmpShaper::Glide g, int k) { return g.start + (k + 1.0) * static_cast<double> (g.step); }

    void shape (double* u, const float* v, int n, const OversampledAmplifier::Glides& g)
    {
        for (int k = 0; k < n; ++k)
        {
            auto d = std::tanh (at (g.drive, k) * u[k] + 0.25) - std::tanh (0.25);

            for (auto& s : inter)
                d = s.run (d);

            d = std::tanh (at (g.stage2Drive, k) * d);

            for (auto& s : post)
                d = s.run (d);

            auto c = at (g.cleanDrive, k) * v[k];
            c = c / std::pow (c * c * c * c + 1.0, 0.25) * at (g.cleanOutput, k);
            u[k] = d + at (g.mix, k) * (c - d);
        }
    }

    std::vector<Section> inter, post;
};

bool available (Path path)
{
    return path == Path::sse2 || OversampledAmplifier::fastestCodePath() == Path::avx2;
}
} // namespace

// Both code paths must be the amplifier's filters and curves, whatever their rounding: held to
// the same chain in double precision, at the gain settings from the lowest to the highest,
// gliding from block to block, across blocks of uneven length.
TEST (OversampledAmplifier, BothCodePathsFollowADoublePrecisionReference)
{
    // Both run the filters in block form, whose rounding does not build up along a long
    // recurrence: within 7e-5 of it here. One sample at a time, the float recurrences came
    // within 5e-4.
    struct Case { Path path; double tolerance; };
    const Case cases[] = { { Path::sse2, 2.0e-4 }, { Path::avx2, 2.0e-4 } };

    const auto guitar = makeGuitarSignal (oversampledRate, 1.0);
    const auto n = guitar.getNumSamples();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (OversampledAmplifier::nameOf (c.path));

        if (! available (c.path))
        {
            std::printf ("this processor has no %s: path not tested\n", OversampledAmplifier::nameOf (c.path));
            continue;
        }

        OversampledAmplifier amplifier;
        amplifier.prepare (baseRate, 512);
        amplifier.setCodePath (c.path);
        ASSERT_EQ (amplifier.getCodePath(), c.path);
        Reference reference (amplifier);

        std::vector<float> u (guitar.getReadPointer (0), guitar.getReadPointer (0) + n);
        std::vector<double> expected (u.begin(), u.end());
        const auto* v = guitar.getReadPointer (1);

        // Drive from +8 to +64 dB and back, the second stage and the clean channel along, the
        // mix from the distortion to the clean channel and back.
        double worst = 0.0;
        float drive = 2.5f, mix = 0.0f;

        for (int start = 0, block = 0; start < n; ++block)
        {
            const auto length = juce::jmin (8 * (1 + block * 37 % 160), n - start);
            const auto knob = 0.5f - 0.5f * std::cos (static_cast<float> (block) * 0.15f);
            const auto nextDrive = juce::Decibels::decibelsToGain (56.0f * knob + 8.0f);
            const auto nextMix = 0.5f - 0.5f * std::cos (static_cast<float> (block) * 0.1f);
            const OversampledAmplifier::Glides glides { AmpShaper::glide (drive, nextDrive, length),
                                                        AmpShaper::glide (2.0f + 16.0f * knob, 2.0f + 16.0f * knob, length),
                                                        AmpShaper::glide (0.5f + knob, 0.5f + knob, length),
                                                        AmpShaper::glide (4.0f, 4.0f, length),
                                                        AmpShaper::glide (mix, nextMix, length) };

            amplifier.shape (u.data() + start, v + start, length, glides);
            reference.shape (expected.data() + start, v + start, length, glides);

            for (int k = start; k < start + length; ++k)
                worst = std::max (worst, std::abs (u[(size_t) k] - expected[(size_t) k]));

            drive = nextDrive;
            mix = nextMix;
            start += length;
        }

        EXPECT_LE (worst, c.tolerance);
        std::printf ("%s: %.2e from the double-precision reference\n", OversampledAmplifier::nameOf (c.path), worst);
    }
}

// Through the whole processor, the two paths give the same sound within that rounding, and
// silence stays exactly silence on each: the first stage's offset cancels to the bit. The
// drive magnifies rounding made before it (the base-rate filters differ in the last bits too)
// most where the wave crosses zero, so single samples may differ by far more than the whole:
// the difference is held 60 dB under the sound, and no sample may stand out as a click would.
TEST (OversampledAmplifier, CodePathsSoundAlikeAndKeepSilenceSilent)
{
    using Access = VarnokAudioProcessorTestAccess;
    struct Setting { const char* what; std::vector<std::pair<const char*, float>> values; };
    const Setting settings[] = {
        { "distortion", { { "gain", 7.5f } } },
        { "full gain", { { "gain", 10.0f }, { "volume", -12.0f } } },
        { "clean", { { "cleanOn", 1.0f }, { "gain", 3.0f } } },
    };

    auto guitar = makeGuitarSignal (baseRate, 1.0);
    juce::AudioBuffer<float> silence (2, 4000);
    silence.clear();

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.what);
        std::vector<juce::AudioBuffer<float>> outputs;

        for (const auto path : { Path::avx2, Path::sse2 })
        {
            VarnokAudioProcessor p;
            amptest::setPlainAmp (p);

            for (const auto& [id, value] : setting.values)
                amptest::set (p, id, value);

            amptest::prepare (p, baseRate, 512);
            Access::amplifier (p).setCodePath (path);

            const auto quiet = amptest::run (p, silence, 100);
            EXPECT_EQ (amptest::peakOf (quiet), 0.0f) << OversampledAmplifier::nameOf (path);

            int next = 0;
            outputs.push_back (amptest::run (p, guitar, [&next] { return 1 + (next++ * 97) % 700; }));
        }

        const auto scale = amptest::peakOf (outputs[1]);
        ASSERT_GT (scale, 0.05f);
        float difference = 0.0f;
        double diffPower = 0.0, power = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < guitar.getNumSamples(); ++i)
            {
                const auto d = outputs[0].getSample (ch, i) - outputs[1].getSample (ch, i);
                difference = juce::jmax (difference, std::abs (d));
                diffPower += (double) d * d;
                power += (double) outputs[1].getSample (ch, i) * outputs[1].getSample (ch, i);
            }

        std::printf ("%s: %.2e apart at most, of a peak of %.2e; difference %.1f dB under the sound\n", setting.what,
                     difference, scale, 10.0 * std::log10 (power / diffPower));
        EXPECT_LE (diffPower, 1.0e-6 * power);
        EXPECT_LE (difference, 3.0e-2f * scale);
    }
}

// On either path the amplifier runs up-sampling, shaping and down-sampling in one loop, each
// part a base sample behind the one before. Each part must still do exactly what it does in a
// pass of its own: the whole section gives, to the bit, the oversampler's up-sampling (its
// fused or its baseline path), the shaping, and its down-sampling, run one after the other.
// Blocks from one sample up, so that the loop's start and end overlap, with every setting
// gliding.
TEST (OversampledAmplifier, OneLoopSectionGivesItsPassesSamples)
{
    for (const auto path : { Path::avx2, Path::sse2 })
    {
        SCOPED_TRACE (OversampledAmplifier::nameOf (path));

        if (! available (path))
        {
            std::printf ("this processor has no %s: path not tested\n", OversampledAmplifier::nameOf (path));
            continue;
        }

        constexpr int maxBlock = 300;
        OversampledAmplifier section, parts;

        for (auto* a : { &section, &parts })
        {
            a->prepare (baseRate, maxBlock);
            a->setCodePath (path);
        }

        PolyphaseOversampler oversampler;
        oversampler.prepare (maxBlock);
        oversampler.setPath (path == Path::avx2 ? PolyphaseOversampler::Path::fused : PolyphaseOversampler::Path::baseline);

        const auto guitar = makeGuitarSignal (baseRate, 0.5);
        std::vector<float> distortion (maxBlock), expected (maxBlock), output (maxBlock);
        OversampledAmplifier::Settings previous;
        int compared = 0;

        for (int start = 0, block = 0, size = 1; start + size <= guitar.getNumSamples(); start += size, ++block, size = size * 7 % maxBlock + 1)
        {
            // Each setting moves in a block of its own in every six and holds still otherwise
            // (the usual case, which the section takes apart), so that a glide the still case
            // leaves out shows; every third time the mix moves, it takes the clean channel out.
            const auto knob = 0.5f - 0.5f * std::cos (static_cast<float> (block) * 0.3f);
            auto settings = previous;
            settings.mixStart = previous.mixEnd;

            switch (block % 6)
            {
                case 0:  settings.driveGain = juce::Decibels::decibelsToGain (56.0f * knob + 8.0f); break;
                case 1:  settings.stage2Drive = 2.0f + 16.0f * knob; break;
                case 2:  settings.cleanDriveGain = 0.5f + knob; break;
                case 3:  settings.cleanOutputGain = 4.0f - knob; break;
                case 4:  settings.mixEnd = block / 6 % 3 == 1 ? 0.0f : knob; break;
                default: break;
            }

            // 16 times the guitar into the distortion path, so that it distorts hard.
            const auto* clean = guitar.getReadPointer (1, start);

            for (int i = 0; i < size; ++i)
                distortion[(size_t) i] = 16.0f * guitar.getSample (0, start + i);

            section.process (distortion.data(), clean, output.data(), size, settings);

            const auto n = size * OversampledAmplifier::factor;
            const auto first = block == 0;
            oversampler.processSamplesUp (distortion.data(), clean, size);
            parts.shape (oversampler.getUpsampled (0), oversampler.getUpsampled (1), n,
                         { AmpShaper::glide (first ? settings.driveGain : previous.driveGain, settings.driveGain, n),
                           AmpShaper::glide (first ? settings.stage2Drive : previous.stage2Drive, settings.stage2Drive, n),
                           AmpShaper::glide (first ? settings.cleanDriveGain : previous.cleanDriveGain, settings.cleanDriveGain, n),
                           AmpShaper::glide (first ? settings.cleanOutputGain : previous.cleanOutputGain, settings.cleanOutputGain, n),
                           AmpShaper::glide (settings.mixStart, settings.mixEnd, n) });
            oversampler.processSamplesDown (expected.data(), size);

            for (int i = 0; i < size; ++i)
                ASSERT_EQ (output[(size_t) i], expected[(size_t) i]) << "block " << block << ", sample " << i << " of " << size;

            compared += size;
            previous = settings;
        }

        EXPECT_GT (compared, 20000);
    }
}
