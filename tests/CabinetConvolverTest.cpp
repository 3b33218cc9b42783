#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <mutex>
#include <thread>

#include <time.h>

#include "processor/cabinet/CabinetConvolver.h"
#include "processor/cabinet/PartitionedConvolution.h"
#include "processor/VarnokAudioProcessor.h"
#include "tests/CabinetResponses.h"
#include "tests/TestHome.h"
#include "tests/TestWaveFile.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

namespace
{
using Access = VarnokAudioProcessorTestAccess;

void writeFloatWav (const juce::File& file, double rate, const std::vector<float>& samples)
{
    ASSERT_TRUE (writeWave (file, rate, samples, 32));
}

// A pulse, and 30 ms later an echo of half its height.
std::vector<float> pulseWithEcho (double rate, float height = 0.9f)
{
    std::vector<float> samples (static_cast<size_t> (0.05 * rate), 0.0f);
    samples[0] = height;
    samples[static_cast<size_t> (std::lround (0.03 * rate))] = 0.5f * height;
    return samples;
}

// Energy within a few samples of a position, so that a pulse spread by resampling counts whole.
double energyAround (const std::vector<float>& x, size_t centre, size_t halfWidth = 24)
{
    double sum = 0.0;

    for (auto i = centre > halfWidth ? centre - halfWidth : 0; i <= centre + halfWidth && i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * x[i];

    return sum;
}

// The level of the echo against the pulse, in dB, in the response the processor's engine
// convolves with after the file was chosen in a session at sessionRate.
double echoLevel (const juce::File& file, double sessionRate)
{
    VarnokAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sessionRate, 256);
    processor.prepareToPlay (sessionRate, 256);
    processor.setExternalIr (file);
    auto* engine = Access::awaitCabinet (processor);

    if (engine == nullptr)
        return -1000.0;

    const auto response = measureInstalledResponse (*engine, 256, static_cast<int> (0.06 * sessionRate));
    const auto echoAt = static_cast<size_t> (std::lround (0.03 * sessionRate));
    return 10.0 * std::log10 (energyAround (response, echoAt) / energyAround (response, 0));
}

// The level of a difference against a signal, in dB.
double differenceLevel (const std::vector<float>& signal, const std::vector<float>& other)
{
    double s = 0.0, d = 0.0;

    for (size_t i = 0; i < signal.size(); ++i)
    {
        s += static_cast<double> (signal[i]) * signal[i];
        d += (static_cast<double> (signal[i]) - other[i]) * (static_cast<double> (signal[i]) - other[i]);
    }

    return 10.0 * std::log10 (d / s + 1.0e-30);
}

std::vector<float> noise (int length, int seed)
{
    juce::Random random (seed);
    std::vector<float> x (static_cast<size_t> (length));

    for (auto& s : x)
        s = random.nextFloat() * 2.0f - 1.0f;

    return x;
}

std::vector<float> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<float> y (x.size(), 0.0f);

    for (size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;

        for (size_t k = 0; k < h.size() && k <= n; ++k)
            sum += static_cast<double> (h[k]) * x[n - k];

        y[n] = static_cast<float> (sum);
    }

    return y;
}

CabinetConvolver::Response builtInResponse (int cab)
{
    const auto samples = decodeCabinetResponse (cab);
    CabinetConvolver::Response response { juce::AudioBuffer<float> (1, static_cast<int> (samples.size())), 48000.0 };
    std::copy (samples.begin(), samples.end(), response.samples.getWritePointer (0));
    return response;
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

long residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields.size() > 1 ? fields[1].getLargeIntValue() * 4096 : 0;
}
} // namespace

//==============================================================================
TEST (PartitionedConvolution, ConvolvesWithoutLatencyWhateverTheCallersBlocks)
{
    const auto input = noise (6000, 2);

    // Partitions up to 512 hand the response past their head (eight of them, at least 256
    // samples) to an engine of long ones, where at least two long ones follow.
    struct Case { int partition; std::vector<int> blocks; int responseLength = 1500; bool inPlace = false; };
    const Case cases[] = {
        { 128, { 128 } },            // whole partitions, the usual case
        { 128, { 1 } },
        { 128, { 7, 300, 128, 1, 64 } },
        { 16, { 100 } },             // calls longer than a partition
        { 1024, { 256, 1000 } },
        { 32, { 32 } },
        { 32, { 5, 700, 31 } },      // calls longer than the long partitions, and across them
        { 32, { 5, 700, 31 }, 1500, true },
        { 32, { 32 }, 768 },         // the shortest response so handed on
        { 32, { 32 }, 767 },         // and one sample shorter
        { 512, { 512, 100 }, 12288 },
    };

    for (const auto simd : { true, false })
    {
        PartitionedConvolution::setSimdEnabled (simd);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << "partition " << c.partition << ", first block " << c.blocks[0] << ", response "
                                               << c.responseLength << (c.inPlace ? ", in place" : "") << (simd ? ", SIMD" : ", portable"));
            const auto response = noise (c.responseLength, 1);
            const auto expected = directConvolution (input, response);
            PartitionedConvolution engine (response.data(), static_cast<int> (response.size()), c.partition);
            auto output = c.inPlace ? input : std::vector<float> (input.size());
            size_t position = 0;

            for (size_t b = 0; position < input.size(); ++b)
            {
                const auto n = std::min (input.size() - position, static_cast<size_t> (c.blocks[b % c.blocks.size()]));
                engine.process ((c.inPlace ? output.data() : input.data()) + position, output.data() + position, static_cast<int> (n));
                position += n;
            }

            EXPECT_LT (differenceLevel (expected, output), -120.0);
        }
    }

    PartitionedConvolution::setSimdEnabled (true);
}

//==============================================================================
// Every built-in cabinet sounds as it did with the framework's convolution: same trim, same
// level, same samples within rounding.
TEST (CabinetConvolver, BuiltInCabinetsSoundAsWithTheFrameworksConvolution)
{
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    const auto input = noise (8192, 3);

    for (int cab = 0; cab < 11; ++cab)
    {
        SCOPED_TRACE (cabinetBlocks[cab]);
        const auto response = builtInResponse (cab);

        juce::dsp::Convolution framework;
        framework.loadImpulseResponse (juce::AudioBuffer<float> (response.samples), response.sampleRate, juce::dsp::Convolution::Stereo::no,
                                       juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
        framework.prepare ({ rate, static_cast<juce::uint32> (block), 1 });
        auto expected = input;

        for (size_t start = 0; start < expected.size(); start += block)
        {
            float* channel = expected.data() + start;
            juce::dsp::AudioBlock<float> audio (&channel, 1, block);
            framework.process (juce::dsp::ProcessContextReplacing<float> (audio));
        }

        const auto shaped = CabinetConvolver::shapeResponse (response, rate);
        PartitionedConvolution ours (shaped.data(), static_cast<int> (shaped.size()), block);
        std::vector<float> output (input.size());
        ours.process (input.data(), output.data(), static_cast<int> (input.size()));

        EXPECT_LT (differenceLevel (expected, output), -80.0);
    }
}

// At another session rate a built-in cabinet is the same cabinet: its response resampled
// without loss where it is heard (the framework's linear interpolation dulled the treble and
// delayed it by a sample, some -25 dB from this at 44.1 kHz and -15 dB at 96 kHz). Only where
// the cabinet is far down does a small difference show: the ringing of the response's sudden
// start that would fall before its first sample is missing, as it must be without latency.
TEST (CabinetConvolver, AtOtherRatesBuiltInCabinetsKeepTheirFrequencyResponse)
{
    // The response's level in dB at a frequency, by direct evaluation.
    const auto levelAt = [] (const std::vector<float>& h, double rate, double hz)
    {
        std::complex<double> sum;

        for (size_t n = 0; n < h.size(); ++n)
            sum += static_cast<double> (h[n]) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * static_cast<double> (n) / rate);

        return 20.0 * std::log10 (std::abs (sum) + 1.0e-30);
    };

    std::vector<double> frequencies;

    for (double hz = 40.0; hz < 19000.0; hz *= 1.05)
        frequencies.push_back (hz);

    for (int cab = 0; cab < 11; ++cab)
    {
        const auto response = builtInResponse (cab);
        const auto original = CabinetConvolver::shapeResponse (response, 48000.0);
        std::vector<double> originalLevels;

        for (auto hz : frequencies)
            originalLevels.push_back (levelAt (original, 48000.0, hz));

        const auto loudest = *std::max_element (originalLevels.begin(), originalLevels.end());

        for (const auto rate : { 44100.0, 96000.0 })
        {
            SCOPED_TRACE (::testing::Message() << cabinetBlocks[cab] << " at " << rate);
            const auto shaped = CabinetConvolver::shapeResponse (response, rate);
            std::vector<double> differences;

            for (size_t i = 0; i < frequencies.size(); ++i)
                if (originalLevels[i] > loudest - 20.0)
                    differences.push_back (levelAt (shaped, rate, frequencies[i]) - originalLevels[i]);

            // The same shape; the level moves by the normalisation of a response of more or fewer
            // samples.
            const auto expected = 10.0 * std::log10 (rate / 48000.0);

            for (auto difference : differences)
                ASSERT_NEAR (difference, expected, 0.35);
        }
    }
}

// A response recorded at another rate keeps all of itself: the echo 30 ms after the pulse keeps
// its level (the framework's resampling cut everything after its first few milliseconds when it
// downsampled by two or more).
TEST (CabinetConvolver, AResponseFromAnyRateKeepsItsEcho)
{
    ScopedTestHome home;

    for (const auto sessionRate : { 44100.0, 48000.0 })
    {
        const auto reference = home.getFolder().getChildFile ("echo-48000.wav");
        writeFloatWav (reference, 48000.0, pulseWithEcho (48000.0));
        const auto expected = echoLevel (reference, sessionRate);
        EXPECT_NEAR (expected, -6.02, 0.5) << "at " << sessionRate;

        for (const auto fileRate : { 96000.0, 192000.0 })
        {
            SCOPED_TRACE (::testing::Message() << fileRate << " Hz file in a " << sessionRate << " Hz session");
            const auto file = home.getFolder().getChildFile ("echo-" + juce::String (fileRate) + ".wav");
            writeFloatWav (file, fileRate, pulseWithEcho (fileRate));
            EXPECT_NEAR (echoLevel (file, sessionRate), expected, 1.0);
        }
    }
}

// Samples far beyond full scale but finite are a response like any other, at the usual level
// (the framework's single-precision energy overflowed, and the cabinet fell silent).
TEST (CabinetConvolver, HugeButFiniteSamplesAreNormalisedNotSilenced)
{
    for (const auto height : { 1.0e30f, 3.0e38f, 0.9f })
    {
        SCOPED_TRACE (height);
        const auto echo = pulseWithEcho (48000.0, height);
        CabinetConvolver::Response response { juce::AudioBuffer<float> (1, static_cast<int> (echo.size())), 48000.0 };
        std::copy (echo.begin(), echo.end(), response.samples.getWritePointer (0));

        for (const auto rate : { 48000.0, 44100.0 })
        {
            const auto shaped = CabinetConvolver::shapeResponse (response, rate);
            double energy = 0.0;

            for (auto s : shaped)
            {
                ASSERT_TRUE (std::isfinite (s));
                energy += static_cast<double> (s) * s;
            }

            EXPECT_NEAR (energy, 1.0 / 64.0, 1.0e-4) << "at " << rate;
        }
    }

    // As the user's file, through the processor.
    ScopedTestHome home;
    const auto file = home.getFolder().getChildFile ("huge.wav");
    writeFloatWav (file, 48000.0, pulseWithEcho (48000.0, 1.0e30f));
    EXPECT_NEAR (echoLevel (file, 48000.0), -6.02, 0.1);
}

//==============================================================================
// A host automating the cabinet among every built-in one and a long user response recorded at
// 192 kHz, preparing again at other rates and saving its state while it plays: no call waits
// for a build, and memory stays bounded however fast the requests come.
TEST (CabinetConvolver, AStormOfSwitchesNeitherStallsNorPilesUp)
{
    ScopedTestHome home;
    const auto longFile = home.getFolder().getChildFile ("long.wav");
    {
        auto samples = noise (2 * 192000, 4);

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] *= 0.5f * std::exp (-3.0f * static_cast<float> (i) / 192000.0f);

        writeFloatWav (longFile, 192000.0, samples);
    }

    VarnokAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    processor.setExternalIr (longFile);
    auto* cabModel = processor.valueTreeState.getParameter ("cabModel");

    // The host's rule: no audio block while it prepares.
    std::mutex audioStopped;
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (5);

        while (! done.load())
        {
            {
                const std::lock_guard<std::mutex> lock (audioStopped);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        block.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));

                processor.processBlock (block, midi);
                ++blocks;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    const auto startBytes = residentBytes();
    auto peakBytes = startBytes;
    double slowestCall = 0.0, busiestCall = 0.0;
    const char* slowestName = "";
    const char* busiestName = "";
    juce::Random random (6);
    const double rates[] = { 44100.0, 96000.0, 22050.0, 192000.0, 48000.0 };

    // Its own work (the thread's processor time) and how long it kept the caller (which a busy
    // machine stretches, but only waiting for another thread's work stretches to seconds).
    const auto timed = [&] (const char* name, auto&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto startWork = threadSeconds();
        call();
        const auto work = threadSeconds() - startWork;
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        if (seconds > slowestCall)
        {
            slowestCall = seconds;
            slowestName = name;
        }

        if (work > busiestCall)
        {
            busiestCall = work;
            busiestName = name;
        }
    };

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (4);

    for (int step = 0; std::chrono::steady_clock::now() < until; ++step)
    {
        timed ("switch", [&]
        {
            // Often the long response, which takes its builder longest.
            const auto cab = random.nextBool() ? 11 : random.nextInt (11);
            cabModel->setValueNotifyingHost (cabModel->convertTo0to1 (static_cast<float> (cab)));
            processor.timerCallback();
        });

        if (step % 40 == 39)
        {
            const std::lock_guard<std::mutex> lock (audioStopped);
            const auto rate = rates[(step / 40) % std::size (rates)];
            processor.setPlayConfigDetails (2, 2, rate, 256);
            timed ("prepare", [&] { processor.prepareToPlay (rate, 256); });
        }

        if (step % 10 == 5)
        {
            juce::MemoryBlock state;
            timed ("save", [&] { processor.getStateInformation (state); });
        }

        peakBytes = std::max (peakBytes, residentBytes());
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }

    done = true;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_LT (busiestCall, 0.1) << "the busiest call: " << busiestName;
    EXPECT_LT (slowestCall, 2.0) << "the slowest call: " << slowestName;
    EXPECT_LT (peakBytes - startBytes, 100L * 1024 * 1024) << "resident memory grew from " << startBytes / 1048576 << " MB";
}

//==============================================================================
// Preparing hands the builder a request and drops what played at the old rate. An engine the
// builder finishes for the new request in between must survive that drop: were it lost, nothing
// would build it again and the cabinet would play its fallback until the next change.
TEST (CabinetConvolver, AnEngineBuiltWhilePreparingIsNotLost)
{
    CabinetConvolver convolver;
    auto response = std::make_shared<CabinetConvolver::Response>();
    response->samples.setSize (1, 32);
    response->samples.clear();
    response->samples.setSample (0, 0, 1.0f);
    response->samples.setSample (0, 5, 0.5f);
    response->sampleRate = 48000.0;
    convolver.setResponse (response);

    // A short response at the session's rate builds in microseconds, as fast as the preparation
    // gets from handing over its request to dropping the old engines.
    std::vector<float> silence (64);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    int preparations = 0;

    while (std::chrono::steady_clock::now() < until)
    {
        convolver.prepare (48000.0, 64);
        ++preparations;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (! convolver.isUpToDate() && std::chrono::steady_clock::now() < giveUp)
        {
            convolver.process (silence.data(), 64, true, [] (float*, int) {});
            std::this_thread::yield();
        }

        ASSERT_TRUE (convolver.isUpToDate()) << "the engine for preparation " << preparations << " was lost";
    }
}
