/*
 * Checks the embedded cabinet impulse responses in two ways: their byte layout, read straight from
 * the resource, and their tonal character, measured from a power spectrum. Spectrum decodes a
 * response, runs a frequency-only FFT and keeps squared magnitudes. band averages those over a
 * frequency range in dB. measure turns differences between bands into a Character, which the
 * second test ranks across the eleven cabinets indexed in Cab order.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <map>

#include "tests/CabinetResponses.h"

namespace
{
enum Cab { modern, modernDark, heavy, vintage, british, openBack, combo, crystal, oversized, rock80s, brown80s };

// Builds the value least significant byte first by walking from the last byte back, so bytes 01 02
// 03 with bytes = 3 give 0x030201.
std::uint32_t readLittleEndian (const char* data, int bytes)
{
    std::uint32_t value = 0;

    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char> (data[i]);

    return value;
}

int sampleAt (const char* data, int index)
{
    // Samples start after the 44-byte header and take three bytes each; shifting the 24-bit value
    // up and back down sign-extends it, so raw 0xFFFFFF gives -1 and 0x7FFFFF gives 8388607.
    const auto raw = readLittleEndian (data + 44 + 3 * index, 3);
    return static_cast<int> (raw << 8) >> 8;
}

// Power spectrum of a response, decoded by the framework's WAV reader as the engine decodes it.
struct Spectrum
{
    // 2^14 = 16384-point FFT, giving bins about 2.93 Hz apart at 48 kHz.
    static constexpr int order = 14;
    std::vector<float> power;

    explicit Spectrum (int cab)
    {
        // The in-place frequency-only transform needs twice the FFT size, hence 2 << 14 = 32768;
        // an empty result leaves power empty, and every band then reads about -300 dB.
        auto buffer = decodeCabinetResponse (cab, 2 << order);

        if (buffer.empty())
            return;

        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (buffer.data());
        // Only the lower half is kept: 8192 bins, reaching 24 kHz.
        power.resize ((1 << order) / 2);

        for (size_t i = 0; i < power.size(); ++i)
            power[i] = buffer[i] * buffer[i];
    }

    // Mean level between two frequencies in dB.
    double band (double lowHz, double highHz) const
    {
        double sum = 0.0;
        int count = 0;

        // Starting at 1 skips the DC bin.
        for (size_t i = 1; i < power.size(); ++i)
        {
            // Bin 21 is 21 × 48000 / 16384 ≈ 61.5 Hz, the first bin counted by band (60, 150),
            // since bin 20 sits at about 58.6 Hz.
            const auto hz = static_cast<double> (i) * 48000.0 / (1 << order);

            if (hz >= lowHz && hz < highHz)
            {
                sum += power[i];
                ++count;
            }
        }

        // power already holds squared magnitudes, so 10·log10 gives dB; jmax keeps an empty range
        // from dividing by zero, and the tiny offset keeps log10 finite when the sum is 0.
        return 10.0 * std::log10 (sum / juce::jmax (1, count) + 1.0e-30);
    }
};

struct Character
{
    // Each field is a difference of two band levels in dB, so overall gain cancels and cabinets
    // compare by shape alone.
    double lowEnd, brightness, bite, warmth;
};

Character measure (int cab)
{
    const Spectrum s (cab);
    // 200 Hz–2 kHz is the body reference for lowEnd and brightness; bite and warmth compare other
    // pairs of bands.
    const auto body = s.band (200.0, 2000.0);

    return { s.band (60.0, 150.0) - body,
             s.band (3500.0, 7000.0) - body,
             s.band (1800.0, 3500.0) - s.band (200.0, 800.0),
             s.band (150.0, 500.0) - s.band (1800.0, 5000.0) };
}
} // namespace

TEST (CabinetImpulseResponses, EveryResponseHasTheFixedWaveLayout)
{
    // Expected first 44 bytes of every resource, compared byte for byte.
    const char header[] = "RIFF\x24\x30\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\xbb\x00\x00"
                          "\x80\x32\x02\x00\x03\x00\x18\x00" "data\x00\x30\x00\x00";

    for (const auto* name : cabinetBlocks)
    {
        SCOPED_TRACE (name);
        int size = 0;
        const auto* data = findEmbeddedResource (name, size);
        ASSERT_NE (data, nullptr);
        // 12332 = 44 header bytes + 4096 samples × 3 bytes, which is exactly what sampleAt and the
        // loops below read.
        ASSERT_EQ (size, 12332);
        EXPECT_EQ (std::memcmp (data, header, 44), 0);

        // peakIndex keeps the earliest sample with the largest positive value, since only a
        // strictly larger sample moves it; largestMagnitude takes absolute values, so negative
        // samples count too.
        int peakIndex = 0, largestMagnitude = 0;

        for (int i = 0; i < 4096; ++i)
        {
            const auto s = sampleAt (data, i);
            largestMagnitude = juce::jmax (largestMagnitude, std::abs (s));

            if (s > sampleAt (data, peakIndex))
                peakIndex = i;
        }

        EXPECT_LT (peakIndex, 5);
        EXPECT_EQ (sampleAt (data, peakIndex), 7465860);
        // Together with the check above, no sample, positive or negative, exceeds the peak.
        EXPECT_EQ (largestMagnitude, 7465860);

        int trailingZeros = 0;

        // Counts zeros back from the last sample, stopping at the first nonzero one or after all
        // 4096.
        while (trailingZeros < 4096 && sampleAt (data, 4095 - trailingZeros) == 0)
            ++trailingZeros;

        EXPECT_GE (trailingZeros, 32);
        EXPECT_LT (trailingZeros, 2048); // a response, not a click
    }
}

TEST (CabinetImpulseResponses, EachCabinetSoundsLikeItsName)
{
    std::map<int, Character> c;

    // The loop index doubles as a Cab value, so c[modern] and the rest read the cabinet at that
    // position.
    for (int cab = 0; cab < 11; ++cab)
    {
        c[cab] = measure (cab);
        ASSERT_TRUE (std::isfinite (c[cab].lowEnd)) << cabinetBlocks[cab];
    }

    // Closed-back cabinets; openBack, combo and crystal are left out.
    const auto fourByTwelves = { modern, modernDark, heavy, vintage, british, oversized, rock80s, brown80s };

    // Every cabinet rolls off like a guitar speaker: far less above 8 kHz than in its body.
    for (int cab = 0; cab < 11; ++cab)
    {
        // Decoded again because Character keeps only band differences, not the absolute levels
        // this check needs.
        const Spectrum s (cab);
        EXPECT_LT (s.band (9000.0, 16000.0), s.band (200.0, 2000.0) - 20.0) << cabinetBlocks[cab];
    }

    EXPECT_LT (c[modernDark].brightness, c[modern].brightness - 3.0);

    // Both open designs need at least 2 dB less low end than every cabinet in fourByTwelves.
    for (const auto open : { openBack, combo })
        for (const auto closed : fourByTwelves)
            EXPECT_LT (c[open].lowEnd, c[closed].lowEnd - 2.0) << cabinetBlocks[open] << " vs " << cabinetBlocks[closed];

    // One pass checks three rankings: oversized has the most low end, crystal the most brightness,
    // and british and rock80s each lead every other cabinet in bite by 0.5 dB.
    for (int other = 0; other < 11; ++other)
    {
        if (other != oversized)
        {
            EXPECT_GT (c[oversized].lowEnd, c[other].lowEnd) << cabinetBlocks[other];
        }

        if (other != crystal)
        {
            EXPECT_GT (c[crystal].brightness, c[other].brightness) << cabinetBlocks[other];
        }

        // british and rock80s are not compared with each other or with themselves.
        if (other == british || other == rock80s)
            continue;

        for (const auto biting : { british, rock80s })
            EXPECT_GT (c[biting].bite, c[other].bite + 0.5) << cabinetBlocks[biting] << " vs " << cabinetBlocks[other];
    }

    // modernDark is absent from this list, and vintage and brown80s are not compared with each
    // other.
    for (const auto warm : { vintage, brown80s })
        for (const auto other : { modern, heavy, british, openBack, combo, crystal, oversized, rock80s })
            EXPECT_GT (c[warm].warmth, c[other].warmth + 2.0) << cabinetBlocks[warm] << " vs " << cabinetBlocks[other];
}
