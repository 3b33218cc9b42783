// Measures the processor's share of one CPU core on a played guitar: 48 kHz, blocks of 128 (or
// the host block size given), one minute of audio per configuration, the best of a few runs.
//
// Each row also prints a checksum of what its last run put out, so that a change meant to keep
// the sound can be checked bit for bit.
//
// Usage: QuellarBenchmark [--seconds S] [--repeat N] [--only TEXT] [--block N] [--path sse2|avx2]
//        QuellarBenchmark --convolution 1 [--seconds S] [--repeat N]
//
// Each figure is one row of the table in main(); add a row to measure another setting or a
// stage on its own. The second form compares the cabinet's convolution with the framework's
// uniform one it replaced, at several host block sizes. --path runs the
// amplifier's SSE2 code where it would take the AVX2 code (the report names the path taken).

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

#include "effects/Chorus.h"
#include "effects/Compressor.h"
#include "effects/Doubler.h"
#include "effects/PingPongDelay.h"
#include "effects/Reverb.h"
#include "processor/cabinet/CabinetConvolver.h"
#include "processor/amp/OversampledAmplifier.h"
#include "processor/VarnokAudioProcessor.h"
#include "resources/EmbeddedResources.h"
#include "tests/GuitarSignal.h"
#include "tests/VarnokAudioProcessorTestAccess.h"

namespace
{
constexpr double sampleRate = 48000.0;
int blockSize = 128; // the host's block size, --block N
auto amplifierPath = OversampledAmplifier::fastestCodePath();

// One row of the report: seconds of CPU time spent on the whole input.
struct Row
{
    const char* name;
    std::function<double (const juce::AudioBuffer<float>& input)> measure;
};

void set (VarnokAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);

    if (parameter == nullptr)
    {
        std::fprintf (stderr, "no parameter \"%s\"\n", id);
        std::exit (2);
    }

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void setEffects (VarnokAudioProcessor& processor, bool on)
{
    for (const auto* id : { "compOn", "doublerOn", "chorusOn", "delayOn", "reverbOn" })
        set (processor, id, on ? 1.0f : 0.0f);
}

// CPU time of the calling thread, so that other work on a busy machine does not count.
double threadSeconds()
{
   #if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
   #else
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
   #endif
}

// What the last timed run put out, bit for bit: a change that must keep the sound shows here.
juce::uint64 lastChecksum = 0;

// FNV-1a over the output's bits, channel after channel.
juce::uint64 checksumOf (const juce::AudioBuffer<float>& output)
{
    juce::uint64 hash = 14695981039346656037ull;

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        const auto* bytes = reinterpret_cast<const juce::uint8*> (output.getReadPointer (ch));

        for (size_t i = 0; i < static_cast<size_t> (output.getNumSamples()) * sizeof (float); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }

    return hash;
}

// Seconds of CPU time that processBlock takes over the whole input, in host-sized blocks.
// Copying each block in and out is part of it; it is a small fraction.
double timeBlocks (const juce::AudioBuffer<float>& input, const std::function<void (juce::AudioBuffer<float>&)>& processBlock)
{
    juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    output.clear();
    const auto t0 = threadSeconds();

    for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
    {
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, blockSize);

        processBlock (block);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            output.copyFrom (ch, start, block, ch, 0, blockSize);
    }

    const auto seconds = threadSeconds() - t0;
    lastChecksum = checksumOf (output);
    return seconds;
}

// The effect stages on their own, in the chain's order, as the chain calls them with every
// effect off (mix 0; the compressor is then not called at all) or with every effect fully on
// at its factory settings.
double effectStages (const juce::AudioBuffer<float>& input, bool on)
{
    juce::ScopedNoDenormals noDenormals; // as in processBlock
    Compressor compressor;
    Doubler doubler;
    Chorus chorus;
    PingPongDelay delay;
    Reverb reverb;
    for (StageCodePath* stage : { static_cast<StageCodePath*> (&compressor), static_cast<StageCodePath*> (&doubler),
                                  static_cast<StageCodePath*> (&chorus), static_cast<StageCodePath*> (&delay),
                                  static_cast<StageCodePath*> (&reverb) })
        stage->setAvx2 (amplifierPath == OversampledAmplifier::CodePath::avx2);

    compressor.prepare (sampleRate);
    doubler.prepare (sampleRate);
    chorus.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);
    juce::AudioBuffer<float> doubled (2, blockSize), stereo (2, blockSize);
    const auto mix = on ? 1.0f : 0.0f;

    return timeBlocks (input, [&] (juce::AudioBuffer<float>& block)
    {
        auto* mono = block.getWritePointer (0);
        auto* left = stereo.getWritePointer (0);
        auto* right = stereo.getWritePointer (1);

        if (on)
            compressor.process (mono, blockSize, 5.0f, 8.0f, 0.0f, 0.75f, 1.0f, 1.0f);

        doubler.process (mono, doubled.getWritePointer (0), doubled.getWritePointer (1), blockSize, 0.85f, mix, mix);
        chorus.process (doubled.getReadPointer (0), doubled.getReadPointer (1), left, right, blockSize, 0.8f, 5.0f, 0.6f * mix, 0.6f * mix);
        delay.process (left, right, blockSize, 400.0f, 0.35f, 0.3f * mix, 0.3f * mix);
        reverb.process (left, right, blockSize, 4.0f, 0.25f * mix, 0.25f * mix);
    });
}

double stagesAtRest (const juce::AudioBuffer<float>& input) { return effectStages (input, false); }
double stagesOn (const juce::AudioBuffer<float>& input)     { return effectStages (input, true); }

// One stage alone, fully on at its factory settings, on the guitar: process (stage, block, out)
// works in place on the block or from it into out.
template <typename Stage, typename Process>
Row stageRow (const char* name, Process process)
{
    return { name, [process] (const juce::AudioBuffer<float>& input)
    {
        juce::ScopedNoDenormals noDenormals; // as in processBlock
        Stage stage;
        stage.setAvx2 (amplifierPath == OversampledAmplifier::CodePath::avx2);
        stage.prepare (sampleRate);
        juce::AudioBuffer<float> out (2, blockSize);
        return timeBlocks (input, [&] (juce::AudioBuffer<float>& block) { process (stage, block, out); });
    } };
}

// The amplifier's eight-times section alone, at a middle gain with the clean channel mixed in
// halfway, on both paths of the guitar (the pre-filters left out).
double amplifierSection (const juce::AudioBuffer<float>& input)
{
    juce::ScopedNoDenormals noDenormals; // as in processBlock
    OversampledAmplifier amplifier;
    amplifier.setCodePath (amplifierPath);
    amplifier.prepare (sampleRate, blockSize);
    OversampledAmplifier::Settings settings;
    settings.driveGain = juce::Decibels::decibelsToGain (36.0f);
    settings.stage2Drive = 10.0f;
    settings.cleanDriveGain = juce::Decibels::decibelsToGain (6.0f);
    settings.cleanOutputGain = 3.5f;
    settings.mixStart = settings.mixEnd = 0.5f;

    return timeBlocks (input, [&] (juce::AudioBuffer<float>& block)
    {
        amplifier.process (block.getReadPointer (0), block.getReadPointer (1), block.getWritePointer (0), blockSize, settings);
    });
}

// The whole processor, set up as given, prepared as a host would.
Row processorRow (const char* name, std::function<void (VarnokAudioProcessor&)> setUp)
{
    return { name, [setUp] (const juce::AudioBuffer<float>& input)
    {
        VarnokAudioProcessor processor;
        setUp (processor);
        VarnokAudioProcessorTestAccess::amplifier (processor).setCodePath (amplifierPath);
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        // What the message thread's timer does first in a host: hand the cabinet's response to the
        // convolution. Its own thread builds the engine, which a processed block then takes;
        // wait for that, so that the figure includes the convolution.
        processor.timerCallback();
        VarnokAudioProcessorTestAccess::awaitCabinet (processor);

        juce::MidiBuffer midi;

        const auto seconds = timeBlocks (input, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
        processor.releaseResources();
        return seconds;
    } };
}

//==============================================================================
// The convolution engines on their own, mono, with a response loaded as the processor loads it.

struct ConvolutionTiming
{
    double share = 0.0;     // mean, of one core
    double worstBlock = 0.0; // the slowest block, as a share of the block's own duration
    std::vector<float> output;
};

// A two-second user response: decaying noise, as a room or a long cabinet capture would be.
juce::AudioBuffer<float> makeLongResponse()
{
    juce::AudioBuffer<float> response (1, static_cast<int> (2.0 * sampleRate));
    juce::Random random (7);

    for (int i = 0; i < response.getNumSamples(); ++i)
        response.setSample (0, i, (2.0f * random.nextFloat() - 1.0f) * std::exp (-3.0f * static_cast<float> (i) / static_cast<float> (sampleRate)));

    return response;
}

juce::AudioBuffer<float> decodeBuiltInResponse()
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
        new juce::MemoryInputStream (EmbeddedData::VK_4x12_Modern_wav, static_cast<size_t> (EmbeddedData::VK_4x12_Modern_wavSize), false), true));
    juce::AudioBuffer<float> response (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&response, 0, response.getNumSamples(), 0, true, false);
    return response;
}

// The cabinet's engine, or the framework's uniform one it replaced, with the same response.
struct ConvolutionUnderTest
{
    ConvolutionUnderTest (bool framework, juce::AudioBuffer<float> response, int hostBlock)
    {
        using Convolution = juce::dsp::Convolution;

        if (framework)
        {
            frameworkEngine = std::make_unique<Convolution>();
            frameworkEngine->loadImpulseResponse (std::move (response), sampleRate, Convolution::Stereo::no, Convolution::Trim::yes,
                                                  Convolution::Normalise::yes);
            // Preparing runs the pending load and installs the response at once.
            frameworkEngine->prepare ({ sampleRate, static_cast<juce::uint32> (hostBlock), 1 });
        }
        else
        {
            const auto shaped = CabinetConvolver::shapeResponse ({ std::move (response), sampleRate }, sampleRate);
            ourEngine = std::make_unique<PartitionedConvolution> (shaped.data(), static_cast<int> (shaped.size()),
                                                                  PartitionedConvolution::partitionLengthFor (hostBlock));
        }
    }

    void reset() { frameworkEngine != nullptr ? frameworkEngine->reset() : ourEngine->reset(); }

    void process (float* samples, int n)
    {
        if (ourEngine != nullptr)
            return ourEngine->process (samples, samples, n);

        juce::dsp::AudioBlock<float> block (&samples, 1, static_cast<size_t> (n));
        frameworkEngine->process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    std::unique_ptr<juce::dsp::Convolution> frameworkEngine;
    std::unique_ptr<PartitionedConvolution> ourEngine;
};

// Each block's time is the least over the repeats (other work on the machine only ever adds),
// and the worst block is the largest of those.
ConvolutionTiming timeConvolution (bool framework, bool longResponse, int hostBlock, const juce::AudioBuffer<float>& input, int repeat)
{
    juce::ScopedNoDenormals noDenormals;
    ConvolutionUnderTest convolution (framework, longResponse ? makeLongResponse() : decodeBuiltInResponse(), hostBlock);

    const auto numBlocks = input.getNumSamples() / hostBlock;
    std::vector<double> blockSeconds (static_cast<size_t> (numBlocks), std::numeric_limits<double>::max());
    std::vector<float> samples (static_cast<size_t> (hostBlock));
    ConvolutionTiming timing;
    timing.share = std::numeric_limits<double>::max();
    timing.output.resize (static_cast<size_t> (numBlocks * hostBlock));

    for (int run = 0; run < repeat; ++run)
    {
        convolution.reset();
        const auto t0 = threadSeconds();

        for (int b = 0; b < numBlocks; ++b)
        {
            std::copy_n (input.getReadPointer (0, b * hostBlock), hostBlock, samples.begin());
            const auto start = std::chrono::steady_clock::now();
            convolution.process (samples.data(), hostBlock);
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            blockSeconds[static_cast<size_t> (b)] = juce::jmin (blockSeconds[static_cast<size_t> (b)], seconds);
            std::copy (samples.begin(), samples.end(), timing.output.begin() + b * hostBlock);
        }

        timing.share = juce::jmin (timing.share, (threadSeconds() - t0) / (numBlocks * hostBlock / sampleRate));
    }

    const auto blockDuration = hostBlock / sampleRate;
    timing.worstBlock = *std::max_element (blockSeconds.begin(), blockSeconds.end()) / blockDuration;
    return timing;
}

void compareConvolutionEngines (double audioSeconds, int repeat)
{
    const auto input = makeGuitarSignal (sampleRate, audioSeconds, 1);
    const bool engines[] = { true, false };   // the framework's, then ours
    const int hostBlocks[] = { 32, 64, 128, 256, 512, 1024 };

    std::printf ("Cabinet convolution alone, mono, %.0f s at %.0f Hz, best of %d: mean %% of one core"
                 " (worst block, %% of its duration)\n"
                 "and the largest difference from the framework's output, relative to its peak\n", audioSeconds, sampleRate, repeat);

    for (const auto longResponse : { false, true })
    {
        std::printf ("\n%s\n%-10s", longResponse ? "2 s user response" : "built-in response (4x12 Modern)", "engine");

        for (const auto hostBlock : hostBlocks)
            std::printf ("  block %-11d", hostBlock);

        std::printf ("\n");

        std::vector<std::vector<float>> frameworkOutputs;
        std::vector<float> largestDifference (std::size (hostBlocks), 0.0f);

        for (const auto framework : engines)
        {
            std::printf ("%-10s", framework ? "framework" : "ours");

            for (size_t k = 0; k < std::size (hostBlocks); ++k)
            {
                const auto t = timeConvolution (framework, longResponse, hostBlocks[k], input, repeat);
                std::printf ("  %5.3f (%5.2f)   ", 100.0 * t.share, 100.0 * t.worstBlock);
                std::fflush (stdout);

                if (framework)
                {
                    frameworkOutputs.push_back (t.output);
                    continue;
                }

                const auto& reference = frameworkOutputs[k];
                float peak = 0.0f, difference = 0.0f;

                for (size_t i = 0; i < reference.size(); ++i)
                {
                    peak = juce::jmax (peak, std::abs (reference[i]));
                    difference = juce::jmax (difference, std::abs (reference[i] - t.output[i]));
                }

                largestDifference[k] = juce::jmax (largestDifference[k], difference / peak);
            }

            std::printf ("\n");
        }

        std::printf ("%-10s", "diff");

        for (const auto difference : largestDifference)
            std::printf ("  %-17.1e", static_cast<double> (difference));

        std::printf ("\n");
    }
}

juce::String cpuName()
{
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/cpuinfo").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith ("model name"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    return juce::SystemStats::getCpuModel();
}
} // namespace

int main (int argc, char** argv)
{
    double audioSeconds = 60.0;
    int repeat = 3;
    juce::String only;
    bool convolutionOnly = false;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--seconds")     audioSeconds = juce::jmax (0.1, value.getDoubleValue());
        else if (option == "--repeat") repeat = juce::jmax (1, value.getIntValue());
        else if (option == "--only")   only = value;
        else if (option == "--block")  blockSize = juce::jlimit (1, 8192, value.getIntValue());
        else if (option == "--convolution") convolutionOnly = value.getIntValue() != 0;
        else if (option == "--path" && value == "sse2") amplifierPath = OversampledAmplifier::CodePath::sse2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (convolutionOnly)
    {
        std::printf ("CPU: %s\n", cpuName().toRawUTF8());
        compareConvolutionEngines (audioSeconds, repeat);
        return 0;
    }

    // A stage can be timed on its own with a row that prepares it and calls it from timeBlocks.
    const Row rows[] = {
        processorRow ("amp only (cabinet and every effect off)", [] (VarnokAudioProcessor& p) { setEffects (p, false); set (p, "cab", 0.0f); }),
        processorRow ("amp and cabinet only (every effect off)", [] (VarnokAudioProcessor& p) { setEffects (p, false); }),
        { "effect stages at rest, alone (in both above)", stagesAtRest },
        { "amplifier's eight-times section, alone", amplifierSection },
        processorRow ("full chain (every effect on)", [] (VarnokAudioProcessor& p) { setEffects (p, true); }),
        { "effect stages fully on, alone", stagesOn },
        stageRow<Compressor> ("effect stage alone: compressor", [] (Compressor& c, auto& block, auto&)
        {
            c.process (block.getWritePointer (0), blockSize, 5.0f, 8.0f, 0.0f, 0.75f, 1.0f, 1.0f);
        }),
        stageRow<Doubler> ("effect stage alone: doubler", [] (Doubler& d, auto& block, auto& out)
        {
            d.process (block.getReadPointer (0), out.getWritePointer (0), out.getWritePointer (1), blockSize, 0.85f, 1.0f, 1.0f);
        }),
        stageRow<Chorus> ("effect stage alone: chorus", [] (Chorus& c, auto& block, auto& out)
        {
            c.process (block.getReadPointer (0), block.getReadPointer (1), out.getWritePointer (0), out.getWritePointer (1),
                       blockSize, 0.8f, 5.0f, 0.6f, 0.6f);
        }),
        stageRow<PingPongDelay> ("effect stage alone: ping-pong delay", [] (PingPongDelay& d, auto& block, auto&)
        {
            d.process (block.getWritePointer (0), block.getWritePointer (1), blockSize, 400.0f, 0.35f, 0.3f, 0.3f);
        }),
        stageRow<Reverb> ("effect stage alone: reverb", [] (Reverb& r, auto& block, auto&)
        {
            r.process (block.getWritePointer (0), block.getWritePointer (1), blockSize, 4.0f, 0.25f, 0.25f);
        }),
    };

    const auto input = makeGuitarSignal (sampleRate, audioSeconds);

    std::printf ("CPU: %s\n", cpuName().toRawUTF8());
    std::printf ("%.0f s of guitar at %.0f Hz in blocks of %d, best of %d%s\n", audioSeconds, sampleRate, blockSize, repeat,
                #if defined(NDEBUG) && ! JUCE_LOG_ASSERTIONS
                 ""
                #else
                 " (not a release build: figures are pessimistic)"
                #endif
                 );
    std::printf ("Amplifier's code path: %s (this processor's fastest: %s)\n\n", OversampledAmplifier::nameOf (amplifierPath),
                 OversampledAmplifier::nameOf (OversampledAmplifier::fastestCodePath()));

    for (const auto& row : rows)
    {
        if (only.isNotEmpty() && ! juce::String (row.name).containsIgnoreCase (only))
            continue;

        auto best = std::numeric_limits<double>::max();

        for (int run = 0; run < repeat; ++run)
            best = juce::jmin (best, row.measure (input));

        std::printf ("%-45s %6.3f %% of one core   output %016llx\n", row.name, 100.0 * best / audioSeconds,
                     static_cast<unsigned long long> (lastChecksum));
        std::fflush (stdout);
    }

    return 0;
}
