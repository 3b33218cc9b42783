#include "tools/resource-generator/CabinetImpulseResponses.h"

#include <cmath>
#include <complex>
#include <vector>

// Each cabinet is modelled as the response of a close-miked guitar loudspeaker in its box:
//  - the low end: the driver's resonance in a closed box (a second-order high-pass whose Q
//    sets the thump), plus for an open back the front/back cancellation below the baffle's
//    dipole frequency (a further first-order high-pass);
//  - the box and cone body: broad low-mid and mid bells;
//  - cone break-up: narrow peaks and dips between 1 and 4 kHz;
//  - the paper cone's steep loss above about 5 to 6 kHz (stacked low-pass sections) and the
//    microphone's position (a high shelf);
//  - for several speakers and open backs: delayed, duller copies (the neighbouring cones, the
//    wall behind an open back, the floor), which comb the response;
//  - a little fine ripple, so the response is not unnaturally smooth.
// The magnitude is then made minimum-phase (folded real cepstrum), cut to 4096 samples with a
// faded end and scaled so its positive peak is 7465860 of 8388607.
namespace
{
using Complex = std::complex<double>;

constexpr double sampleRate = 48000.0;
constexpr int fftOrder = 15;
constexpr int fftSize = 1 << fftOrder;
constexpr int irLength = 4096;
constexpr int peakValue = 7465860;
constexpr double pi = 3.14159265358979323846;

struct Bell
{
    double hz, db, q;
};

struct Echo
{
    double ms, gain, lowPassHz; // a delayed copy, dulled by a one-pole low-pass
};

struct Cabinet
{
    const char* fileName;
    double resonanceHz, resonanceQ; // closed-box low cut
    double dipoleHz;                // open back: extra first-order low cut, 0 for closed
    std::vector<Bell> bells;        // body, break-up peaks and dips
    double lowPassHz, lowPassQ;     // first cone roll-off section
    double lowPass2Hz;              // second, steeper section
    double shelfHz, shelfDb;        // microphone position
    std::vector<Echo> echoes;
    unsigned rippleSeed;
};

// Four speakers close together: the neighbours reach the microphone a little later and duller.
const std::vector<Echo> fourByTwelve = { { 0.32, 0.22, 1800.0 }, { 0.55, 0.16, 1200.0 }, { 0.71, 0.10, 900.0 }, { 4.1, 0.07, 2500.0 } };

const std::vector<Cabinet> cabinets = {
    { "VK_4x12_Modern.wav", 88.0, 1.15, 0.0,
      { { 140.0, 0.5, 0.9 }, { 520.0, -3.0, 0.8 }, { 1350.0, 1.5, 2.0 }, { 2450.0, 5.5, 2.2 }, { 3150.0, -4.0, 4.5 }, { 3900.0, 3.5, 3.0 } },
      5600.0, 0.9, 7200.0, 3000.0, 0.0, fourByTwelve, 11u },
    { "VK_4x12_Modern_Dark.wav", 86.0, 1.15, 0.0,
      { { 150.0, 2.5, 0.9 }, { 560.0, -2.0, 0.8 }, { 1300.0, 1.5, 2.0 }, { 2300.0, 2.0, 2.2 }, { 3000.0, -5.0, 3.5 }, { 3700.0, 1.0, 3.0 } },
      4300.0, 0.8, 6200.0, 1800.0, -5.0, fourByTwelve, 12u },
    { "VK_4x12_Heavy.wav", 78.0, 1.3, 0.0,
      { { 130.0, 3.5, 0.8 }, { 420.0, -1.0, 1.0 }, { 750.0, 2.0, 1.2 }, { 1900.0, 2.5, 2.0 }, { 2900.0, -3.5, 4.0 }, { 3500.0, 2.5, 3.0 } },
      5200.0, 0.9, 6800.0, 3000.0, -1.0, fourByTwelve, 13u },
    { "VK_4x12_Vintage.wav", 96.0, 0.95, 0.0,
      { { 230.0, 3.5, 0.8 }, { 700.0, 1.0, 1.0 }, { 1500.0, 2.0, 1.8 }, { 2600.0, -3.0, 2.0 }, { 3400.0, -2.0, 3.0 } },
      4400.0, 0.75, 6400.0, 1500.0, -4.0, fourByTwelve, 14u },
    { "VK_4x12_British.wav", 92.0, 1.05, 0.0,
      { { 160.0, 1.0, 0.9 }, { 450.0, -2.5, 0.9 }, { 1100.0, 2.5, 1.4 }, { 2200.0, 6.5, 1.8 }, { 3300.0, 4.5, 2.5 }, { 4200.0, -3.0, 4.0 } },
      5500.0, 0.9, 7000.0, 3000.0, 0.0, fourByTwelve, 15u },
    { "VK_2x12_Open.wav", 100.0, 0.75, 140.0,
      { { 300.0, 1.0, 1.0 }, { 800.0, 1.0, 1.2 }, { 2000.0, 3.0, 1.8 }, { 2800.0, -3.0, 4.0 }, { 3600.0, 3.0, 3.0 } },
      6000.0, 0.85, 7600.0, 3000.0, 1.0,
      { { 0.38, 0.20, 1500.0 }, { 1.45, -0.28, 1200.0 }, { 2.9, 0.16, 2000.0 }, { 5.3, 0.10, 1500.0 } }, 16u },
    { "VK_1x12_Combo.wav", 110.0, 0.8, 165.0,
      { { 320.0, 1.0, 1.0 }, { 1150.0, 3.0, 1.2 }, { 2300.0, 2.0, 2.0 }, { 3100.0, -3.5, 4.0 }, { 3800.0, 2.0, 3.0 } },
      5400.0, 0.85, 7000.0, 3000.0, 0.0,
      { { 1.15, -0.30, 1100.0 }, { 2.3, 0.18, 1800.0 }, { 4.6, 0.10, 1500.0 } }, 17u },
    { "VK_2x12_Crystal.wav", 98.0, 0.9, 0.0,
      { { 180.0, 0.5, 0.9 }, { 600.0, -2.0, 0.8 }, { 1600.0, 1.0, 1.8 }, { 3000.0, 4.0, 1.6 }, { 4600.0, 5.0, 1.8 } },
      7000.0, 0.85, 6600.0, 3500.0, 3.0,
      { { 0.42, 0.18, 2500.0 }, { 3.6, 0.08, 3000.0 } }, 18u },
    { "VK_4x12_Oversized.wav", 66.0, 1.45, 0.0,
      { { 105.0, 4.5, 0.8 }, { 400.0, -1.5, 0.9 }, { 1000.0, 1.0, 1.5 }, { 2300.0, 3.0, 2.0 }, { 3100.0, -3.5, 4.0 }, { 3700.0, 2.0, 3.0 } },
      5300.0, 0.9, 6900.0, 3000.0, -1.0,
      { { 0.45, 0.24, 1500.0 }, { 0.8, 0.18, 1000.0 }, { 1.05, 0.12, 800.0 }, { 4.8, 0.07, 2500.0 } }, 19u },
    { "VK_4x12_80s_Rock.wav", 90.0, 1.1, 0.0,
      { { 150.0, 1.5, 0.9 }, { 380.0, -2.0, 1.0 }, { 1600.0, 3.0, 1.6 }, { 2500.0, 6.0, 1.8 }, { 3500.0, 3.0, 3.0 }, { 4300.0, -2.0, 4.0 } },
      5900.0, 0.9, 7400.0, 3000.0, 1.0, fourByTwelve, 20u },
    { "VK_4x12_80s_Brown.wav", 84.0, 1.1, 0.0,
      { { 200.0, 3.5, 0.8 }, { 600.0, 1.5, 1.0 }, { 1700.0, 2.0, 1.8 }, { 2700.0, -2.0, 2.5 }, { 3500.0, -2.0, 3.0 } },
      4700.0, 0.8, 6500.0, 1800.0, -3.0, fourByTwelve, 21u },
};

//==============================================================================
void fft (std::vector<Complex>& data, bool inverse)
{
    const auto n = data.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = (inverse ? 2.0 : -2.0) * pi / static_cast<double> (length);
        const Complex step (std::cos (angle), std::sin (angle));

        for (size_t start = 0; start < n; start += length)
        {
            Complex w (1.0);

            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto a = data[start + k];
                const auto b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
                w *= step;
            }
        }
    }

    if (inverse)
        for (auto& x : data)
            x /= static_cast<double> (n);
}

// Analogue prototypes evaluated on the frequency axis (s = j f / f0).
Complex highPass2 (double f, double f0, double q) { const Complex s (0.0, f / f0); return s * s / (s * s + s / q + 1.0); }
Complex highPass1 (double f, double f0)           { const Complex s (0.0, f / f0); return s / (s + 1.0); }
Complex lowPass2 (double f, double f0, double q)  { const Complex s (0.0, f / f0); return 1.0 / (s * s + s / q + 1.0); }
Complex lowPass1 (double f, double f0)            { const Complex s (0.0, f / f0); return 1.0 / (s + 1.0); }

Complex bell (double f, const Bell& b)
{
    const Complex s (0.0, f / b.hz);
    const auto a = std::pow (10.0, b.db / 40.0);
    return (s * s + s * (a / b.q) + 1.0) / (s * s + s / (a * b.q) + 1.0);
}

Complex highShelf (double f, double f0, double db)
{
    const Complex s (0.0, f / f0);
    const auto a = std::pow (10.0, db / 40.0);
    const auto k = std::sqrt (a) / 0.707;
    return a * (a * s * s + k * s + 1.0) / (s * s + k * s + a);
}

// A deterministic generator, so every machine makes the same ripple.
struct Lcg
{
    std::uint64_t state;
    double next() { state = state * 6364136223846793005ULL + 1442695040888963407ULL; return static_cast<double> (state >> 11) / 9007199254740992.0; }
};

// Smooth ripple in dB over log frequency: random values every third of an octave, interpolated.
std::vector<double> makeRipple (unsigned seed, double depthDb)
{
    Lcg random { seed * 2654435761ULL + 1ULL };
    std::vector<double> knots (40);

    for (auto& k : knots)
        k = (random.next() * 2.0 - 1.0) * depthDb;

    std::vector<double> ripple (fftSize / 2 + 1, 0.0);

    for (int i = 1; i <= fftSize / 2; ++i)
    {
        const auto f = i * sampleRate / fftSize;
        const auto position = juce::jlimit (0.0, 38.99, std::log2 (f / 300.0) * 3.0 + 1.0);
        const auto index = static_cast<int> (position);
        const auto frac = position - index;
        const auto smooth = 0.5 - 0.5 * std::cos (pi * frac);
        const auto fade = juce::jlimit (0.0, 1.0, (f - 300.0) / 700.0); // keep the low end clean
        ripple[static_cast<size_t> (i)] = fade * (knots[static_cast<size_t> (index)] * (1.0 - smooth) + knots[static_cast<size_t> (index) + 1] * smooth);
    }

    return ripple;
}

std::vector<double> designMagnitude (const Cabinet& cab)
{
    const auto ripple = makeRipple (cab.rippleSeed, 1.2);
    std::vector<double> magnitude (fftSize / 2 + 1);

    for (int i = 0; i <= fftSize / 2; ++i)
    {
        const auto f = juce::jmax (1.0, i * sampleRate / fftSize);

        auto h = highPass2 (f, cab.resonanceHz, cab.resonanceQ) * highPass2 (f, cab.resonanceHz * 0.55, 0.6);

        if (cab.dipoleHz > 0.0)
            h *= highPass1 (f, cab.dipoleHz);

        for (const auto& b : cab.bells)
            h *= bell (f, b);

        h *= lowPass2 (f, cab.lowPassHz, cab.lowPassQ) * lowPass2 (f, cab.lowPass2Hz, 0.6) * lowPass2 (f, cab.lowPass2Hz * 1.4, 0.55);
        h *= highShelf (f, cab.shelfHz, cab.shelfDb);

        Complex echoes (1.0);

        for (const auto& e : cab.echoes)
            echoes += e.gain * lowPass1 (f, e.lowPassHz) * std::polar (1.0, -2.0 * pi * f * e.ms * 0.001);

        magnitude[static_cast<size_t> (i)] = std::abs (h * echoes) * std::pow (10.0, ripple[static_cast<size_t> (i)] / 20.0);
    }

    return magnitude;
}

// The minimum-phase response with the given magnitude (folded real cepstrum).
std::vector<double> makeMinimumPhase (const std::vector<double>& magnitude)
{
    std::vector<Complex> spectrum (fftSize);

    for (int i = 0; i < fftSize; ++i)
    {
        const auto bin = i <= fftSize / 2 ? i : fftSize - i;
        spectrum[static_cast<size_t> (i)] = std::log (juce::jmax (1.0e-10, magnitude[static_cast<size_t> (bin)]));
    }

    fft (spectrum, true);

    for (int i = 1; i < fftSize / 2; ++i)
        spectrum[static_cast<size_t> (i)] *= 2.0;

    for (int i = fftSize / 2 + 1; i < fftSize; ++i)
        spectrum[static_cast<size_t> (i)] = 0.0;

    fft (spectrum, false);

    for (auto& x : spectrum)
        x = std::exp (x);

    fft (spectrum, true);

    std::vector<double> response (fftSize);

    for (int i = 0; i < fftSize; ++i)
        response[static_cast<size_t> (i)] = spectrum[static_cast<size_t> (i)].real();

    return response;
}

// Cut to length with a raised-cosine fade; the last samples are silence.
std::vector<int> toSamples (std::vector<double> response)
{
    constexpr int fadeStart = 2400, fadeEnd = 3840;

    for (int i = fadeStart; i < fftSize; ++i)
    {
        const auto t = juce::jlimit (0.0, 1.0, static_cast<double> (i - fadeStart) / (fadeEnd - fadeStart));
        response[static_cast<size_t> (i)] *= 0.5 + 0.5 * std::cos (pi * t);
    }

    auto peakIndex = 0;

    for (int i = 0; i < irLength; ++i)
        if (std::abs (response[static_cast<size_t> (i)]) > std::abs (response[static_cast<size_t> (peakIndex)]))
            peakIndex = i;

    const auto scale = peakValue / response[static_cast<size_t> (peakIndex)]; // also turns a negative peak positive
    std::vector<int> samples (irLength);

    for (int i = 0; i < irLength; ++i)
        samples[static_cast<size_t> (i)] = juce::roundToInt (response[static_cast<size_t> (i)] * scale);

    return samples;
}

juce::MemoryBlock makeWav (const std::vector<int>& samples)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = static_cast<int> (samples.size()) * 3;

    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (48000 * 3);
    out.writeShort (3);
    out.writeShort (24);
    out.write ("data", 4);
    out.writeInt (dataBytes);

    for (const auto s : samples)
    {
        const auto u = static_cast<std::uint32_t> (s);
        out.writeByte (static_cast<char> (u & 0xff));
        out.writeByte (static_cast<char> ((u >> 8) & 0xff));
        out.writeByte (static_cast<char> ((u >> 16) & 0xff));
    }

    return out.getMemoryBlock();
}

// Mean level in dB of the response between two frequencies, as the summary prints it.
double bandDb (const std::vector<int>& samples, double lowHz, double highHz)
{
    std::vector<Complex> spectrum (1 << 14);

    for (size_t i = 0; i < samples.size(); ++i)
        spectrum[i] = samples[i] / 8388608.0;

    fft (spectrum, false);

    double sum = 0.0;
    int count = 0;

    for (size_t i = 1; i < spectrum.size() / 2; ++i)
    {
        const auto f = static_cast<double> (i) * sampleRate / static_cast<double> (spectrum.size());

        if (f >= lowHz && f < highHz)
        {
            sum += std::norm (spectrum[i]);
            ++count;
        }
    }

    return 10.0 * std::log10 (sum / juce::jmax (1, count) + 1.0e-30);
}
} // namespace

bool writeCabinetImpulseResponses (const juce::File& folder, bool verbose)
{
    for (const auto& cab : cabinets)
    {
        const auto samples = toSamples (makeMinimumPhase (designMagnitude (cab)));

        auto peakIndex = 0;

        for (int i = 0; i < irLength; ++i)
            if (samples[static_cast<size_t> (i)] > samples[static_cast<size_t> (peakIndex)])
                peakIndex = i;

        if (peakIndex >= 5 || samples.back() != 0)
        {
            std::fprintf (stderr, "%s: peak at sample %d, last sample %d\n", cab.fileName, peakIndex, samples.back());
            return false;
        }

        if (verbose)
        {
            const auto body = bandDb (samples, 200.0, 2000.0);
            std::printf ("%-26s peak@%d  low %6.1f  lowmid %6.1f  bite %6.1f  bright %6.1f\n", cab.fileName, peakIndex,
                         bandDb (samples, 60.0, 150.0) - body, bandDb (samples, 150.0, 500.0) - body,
                         bandDb (samples, 1800.0, 3500.0) - bandDb (samples, 200.0, 800.0),
                         bandDb (samples, 3500.0, 7000.0) - body);
        }

        const auto wav = makeWav (samples);

        if (! folder.getChildFile (cab.fileName).replaceWithData (wav.getData(), wav.getSize()))
            return false;
    }

    return true;
}
