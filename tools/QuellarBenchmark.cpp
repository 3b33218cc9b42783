// Measures the processor's share of one CPU core on a played guitar: 48 kHz, blocks of 128,
// one minute of audio per configuration, the best of a few runs.
//
// Usage: QuellarBenchmark [--seconds S] [--repeat N] [--only TEXT]
//
// Each configuration is one row of the table in main(); add a row to measure another setting.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>

#include "processor/VarnokAudioProcessor.h"
#include "tests/GuitarSignal.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

struct Configuration
{
    const char* name;
    std::function<void (VarnokAudioProcessor&)> setUp;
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

// Lets the message thread run, so that the cabinet's impulse response gets loaded as in a host.
void runMessageThread (int milliseconds)
{
    juce::Timer::callAfterDelay (milliseconds, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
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

// Seconds of processing time for the whole input.
double measure (const Configuration& configuration, const juce::AudioBuffer<float>& input)
{
    VarnokAudioProcessor processor;
    configuration.setUp (processor);
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    runMessageThread (300);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto t0 = threadSeconds();

    // Copying the host's block in is part of the measured time; it is a small fraction.
    for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
    {
        block.copyFrom (0, 0, input, 0, start, blockSize);
        block.copyFrom (1, 0, input, 1, start, blockSize);
        processor.processBlock (block, midi);
    }

    const auto seconds = threadSeconds() - t0;
    processor.releaseResources();
    return seconds;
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

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--seconds")     audioSeconds = juce::jmax (0.1, value.getDoubleValue());
        else if (option == "--repeat") repeat = juce::jmax (1, value.getIntValue());
        else if (option == "--only")   only = value;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const Configuration configurations[] = {
        { "amp and cabinet only (every effect off)", [] (VarnokAudioProcessor& p) { setEffects (p, false); } },
        { "full chain (every effect on)", [] (VarnokAudioProcessor& p) { setEffects (p, true); } },
    };

    const auto input = makeGuitarSignal (sampleRate, audioSeconds);

    std::printf ("CPU: %s\n", cpuName().toRawUTF8());
    std::printf ("%.0f s of guitar at %.0f Hz in blocks of %d, best of %d%s\n\n", audioSeconds, sampleRate, blockSize, repeat,
                #if defined(NDEBUG) && ! JUCE_LOG_ASSERTIONS
                 ""
                #else
                 " (not a release build: figures are pessimistic)"
                #endif
                 );

    for (const auto& configuration : configurations)
    {
        if (only.isNotEmpty() && ! juce::String (configuration.name).containsIgnoreCase (only))
            continue;

        auto best = std::numeric_limits<double>::max();

        for (int run = 0; run < repeat; ++run)
            best = juce::jmin (best, measure (configuration, input));

        std::printf ("%-45s %6.3f %% of one core\n", configuration.name, 100.0 * best / audioSeconds);
        std::fflush (stdout);
    }

    return 0;
}
