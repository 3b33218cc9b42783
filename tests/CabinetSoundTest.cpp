#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>

#include "processor/VarnokAudioProcessor.h"
#include "tests/CabinetResponses.h"
#include "tests/TestHome.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

// The cabinet as a guitarist hears it: the whole chain's output, played with noise.
namespace
{
using Access = VarnokAudioProcessorTestAccess;

constexpr double sessionRate = 48000.0;
constexpr int blockSize = 512;
constexpr int fftOrder = 13;
constexpr int fftSize = 1 << fftOrder;

// Bands of a third of an octave from 150 Hz to 6 kHz, where every cabinet differs.
std::vector<double> bandEdges()
{
    std::vector<double> edges;

    for (double hz = 150.0; hz < 6000.0; hz *= std::pow (2.0, 1.0 / 3.0))
        edges.push_back (hz);

    return edges;
}

// Band levels in dB of a signal, averaged over Hann-windowed frames (of a response: one frame
// holding all of it, unwindowed).
std::vector<double> bandLevels (const std::vector<float>& signal, bool isResponse = false)
{
    juce::dsp::FFT fft (fftOrder);
    juce::dsp::WindowingFunction<float> window (fftSize, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> power (fftSize / 2, 0.0);
    std::vector<float> frame (2 * fftSize);

    for (size_t start = 0; start + fftSize <= signal.size(); start += fftSize / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy (signal.begin() + static_cast<long> (start), signal.begin() + static_cast<long> (start + fftSize), frame.begin());
        if (! isResponse)
            window.multiplyWithWindowingTable (frame.data(), fftSize);
        fft.performFrequencyOnlyForwardTransform (frame.data());

        for (size_t i = 0; i < power.size(); ++i)
            power[i] += static_cast<double> (frame[i]) * frame[i];
    }

    const auto edges = bandEdges();
    std::vector<double> levels;

    for (size_t b = 0; b + 1 < edges.size(); ++b)
    {
        double sum = 1.0e-30;

        for (size_t i = 1; i < power.size(); ++i)
        {
            const auto hz = static_cast<double> (i) * sessionRate / fftSize;

            if (hz >= edges[b] && hz < edges[b + 1])
                sum += power[i];
        }

        levels.push_back (10.0 * std::log10 (sum));
    }

    return levels;
}

// How far two band profiles are from differing by a constant: the largest deviation in dB
// from their mean difference.
double shapeDistance (const std::vector<double>& a, const std::vector<double>& b)
{
    double mean = 0.0;

    for (size_t i = 0; i < a.size(); ++i)
        mean += a[i] - b[i];

    mean /= static_cast<double> (a.size());
    double worst = 0.0;

    for (size_t i = 0; i < a.size(); ++i)
        worst = juce::jmax (worst, std::abs (a[i] - b[i] - mean));

    return worst;
}

std::vector<double> difference (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> d (a.size());

    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];

    return d;
}

class CabinetSound : public ::testing::Test
{
protected:
    CabinetSound()
    {
        processor.setPlayConfigDetails (2, 2, sessionRate, blockSize);
        processor.prepareToPlay (sessionRate, blockSize);

        // A quiet clean sound with no effect, so the chain is close to linear around the cabinet.
        setRaw ("cleanOn", 1.0f);
        setRaw ("gain", 1.0f);
        setRaw ("gate", -90.0f);
        setRaw ("volume", -12.0f);
    }

    void setRaw (const char* id, float value) { setRaw (processor, id, value); }

    static void setRaw (VarnokAudioProcessor& p, const char* id, float value)
    {
        auto* parameter = p.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The message thread's tick, then the next audio block, as a host's running audio follows
    // it: the block hands a new response to the engine's loader.
    void tick()
    {
        processor.timerCallback();
        play (1);
    }

    // Plays noise for the given number of blocks and returns the left output.
    std::vector<float> play (int blocks, float level = 0.02f)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = level * (2.0f * random.nextFloat() - 1.0f);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        return out;
    }

    // The length of the response that the engine holds once its builder has done what `select`
    // asks of a processor: a second processor does the same and waits for its engine.
    static int responseLengthAfter (const std::function<void (VarnokAudioProcessor&)>& select)
    {
        VarnokAudioProcessor reference;
        reference.setPlayConfigDetails (2, 2, sessionRate, blockSize);
        reference.prepareToPlay (sessionRate, blockSize);
        select (reference);
        Access::awaitCabinet (reference);
        return Access::convolution (reference).getInstalledResponseLength();
    }

    static int clean (int cab)
    {
        return responseLengthAfter ([cab] (VarnokAudioProcessor& p)
        {
            setRaw (p, "cleanOn", 1.0f);
            setRaw (p, "cleanCabModel", static_cast<float> (cab));
            p.timerCallback();
        });
    }

    // The steady sound once every fade is over. With a response length given, first the blocks
    // play until the engine holds a response of that length: its loader thread usually takes a
    // few milliseconds, but a busy machine may keep it waiting far longer.
    std::vector<double> settledLevels (int responseLength = 0)
    {
        if (responseLength > 0)
        {
            auto& convolution = Access::convolution (processor);
            const auto giveUp = juce::Time::getMillisecondCounter() + 20000;

            while (convolution.getInstalledResponseLength() != responseLength && juce::Time::getMillisecondCounter() < giveUp)
            {
                play (1);
                juce::Thread::sleep (1);
            }

            EXPECT_EQ (convolution.getInstalledResponseLength(), responseLength) << "the builder did not install the response";
        }

        play (40);
        return bandLevels (play (96));
    }

    ScopedTestHome home;
    VarnokAudioProcessor processor;
    juce::Random random { 1234 };
};
} // namespace

TEST_F (CabinetSound, TheTimerTurnsTheFallbackFiltersIntoTheChosenCabinet)
{
    setRaw ("cleanCabModel", 1.0f);
    const auto fallback = settledLevels();

    tick();
    const auto dark = settledLevels (clean (1));

    setRaw ("cleanCabModel", 7.0f);
    tick();
    const auto crystal = settledLevels (clean (7));

    // The change between two cabinets is the change between their responses.
    const auto expected = difference (bandLevels (decodeCabinetResponse (7, fftSize), true),
                                      bandLevels (decodeCabinetResponse (1, fftSize), true));
    EXPECT_LT (shapeDistance (difference (crystal, dark), expected), 1.5);

    // The fallback filters are neither.
    EXPECT_GT (shapeDistance (dark, fallback), 3.0);
    EXPECT_GT (shapeDistance (crystal, fallback), 3.0);
}

TEST_F (CabinetSound, TheCleanSwitchChangesToTheCleanChannelsCabinet)
{
    setRaw ("cleanCabModel", 8.0f);
    tick();
    const auto cleanWithOversized = settledLevels (clean (8));

    // The drive channel on its own cabinet; the clean channel's is another.
    setRaw ("cleanOn", 0.0f);
    setRaw ("cabModel", 8.0f);
    setRaw ("cleanCabModel", 6.0f);
    tick();
    EXPECT_EQ (Access::loadedCabIndex (processor), 8);

    setRaw ("cleanOn", 1.0f);
    tick();
    EXPECT_EQ (Access::loadedCabIndex (processor), 6);

    const auto expected = difference (bandLevels (decodeCabinetResponse (6, fftSize), true),
                                      bandLevels (decodeCabinetResponse (8, fftSize), true));
    EXPECT_LT (shapeDistance (difference (settledLevels (clean (6)), cleanWithOversized), expected), 1.5);
}

TEST_F (CabinetSound, TheFirstBlocksAfterTheTickAlreadyCarryACabinet)
{
    // Full drive makes harmonics far above a speaker's range (about 10 % of the energy above
    // 6.5 kHz): with no cabinet for even a moment, they would come through.
    setRaw ("cleanOn", 0.0f);
    setRaw ("gain", 10.0f);
    play (40, 0.3f);

    processor.timerCallback();

    for (int b = 0; b < 12; ++b)
    {
        const auto block = play (1, 0.3f);
        juce::dsp::FFT fft (9);
        std::vector<float> frame (1024, 0.0f);
        std::copy (block.begin(), block.end(), frame.begin());
        fft.performFrequencyOnlyForwardTransform (frame.data());

        double high = 0.0, total = 1.0e-30;

        for (int i = 1; i < 256; ++i)
        {
            const auto p = static_cast<double> (frame[static_cast<size_t> (i)]) * frame[static_cast<size_t> (i)];
            total += p;

            if (i * sessionRate / 512 > 6500.0)
                high += p;
        }

        EXPECT_LT (high / total, 0.03) << "block " << b;
    }
}

TEST_F (CabinetSound, AnExternalResponseRecordedAt44100WorksIn48000)
{
    // A resonance at 1 kHz: played at the wrong rate it would sound at 919 Hz.
    const auto file = home.getFolder().getChildFile ("resonance.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        std::vector<float> tone (4410);

        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float> (0.8 * std::exp (-static_cast<double> (i) / 900.0)
                                          * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * static_cast<double> (i) / 44100.0));

        const float* channels[] = { tone.data() };
        writer->writeFromFloatArrays (channels, 1, static_cast<int> (tone.size()));
    }

    processor.setExternalIr (file);
    play (1);
    ASSERT_TRUE (Access::irReady (processor));
    const auto levels = settledLevels (responseLengthAfter ([&file] (VarnokAudioProcessor& p) { p.setExternalIr (file); }));

    // The loudest third of an octave is the one around 1 kHz.
    const auto edges = bandEdges();
    const auto loudest = static_cast<size_t> (std::distance (levels.begin(), std::max_element (levels.begin(), levels.end())));
    EXPECT_LE (edges[loudest], 1000.0);
    EXPECT_GT (edges[loudest + 1], 1000.0);
    EXPECT_GT (edges[loudest], 919.0);
}

TEST_F (CabinetSound, AnUnusableFileKeepsTheFallbackSound)
{
    const auto fallback = settledLevels();
    const auto file = home.getFolder().getChildFile ("broken.wav");
    file.replaceWithText ("RIFF but nothing after it");

    auto xml = processor.createStateXml();
    xml->setAttribute ("irPath", file.getFullPathName());

    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == "cleanCabModel")
            child->setAttribute ("value", 11.0);

    processor.applyStateXml (*xml);
    tick();

    EXPECT_FALSE (Access::irReady (processor));
    EXPECT_LT (shapeDistance (settledLevels(), fallback), 1.5);
}
