#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "processor/cabinet/PartitionedConvolution.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The cabinet's convolution. A thread of its own turns the newest response into an engine for
// the session's rate (resampled, trimmed and normalised as the cabinet has always been, then
// partitioned); the audio thread takes it from a single slot and fades over to it, and gives the
// engine it replaces back to be freed there. Only the newest request is built: nothing queues,
// and memory holds at most the engines playing and fading, the one handed over and the one
// being built.
class CabinetConvolver
{
public:
    // A decoded response: its first channel, at the rate it was recorded at.
    struct Response
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    CabinetConvolver();
    ~CabinetConvolver();

    //==============================================================================
    // Any thread but the audio thread.

    // The response to build from now on, also at every later preparation.
    void setResponse (std::shared_ptr<const Response> response);

    // Audio stopped: the engines of the old rate are dropped and a new one is built, without
    // waiting for it; until it arrives the chain plays its fallback.
    void prepare (double sampleRate, int maxBlock);

    // The response as the engine convolves with it: at most -80 dB trimmed from both ends,
    // resampled to sampleRate with a band-limited resampler, and brought to the framework's
    // normalised level. Computed in double precision, and safe for any finite samples.
    static std::vector<float> shapeResponse (const Response& response, double sampleRate);

    //==============================================================================
    // Audio thread. Convolves in place when a response is wanted and its engine has arrived,
    // else runs fallback (a callable taking the samples and their count); changes fade over
    // 50 ms. Allocates nothing, frees nothing and never waits.
    template <typename Fallback>
    void process (float* samples, int numSamples, bool responseWanted, Fallback&& fallback) noexcept
    {
        update (responseWanted);

        if (fadeRemaining == 0)
        {
            render (active, samples, numSamples, fallback);
            return;
        }

        const auto n = juce::jmin (numSamples, static_cast<int> (scratch.size()));
        std::copy (samples, samples + n, scratch.data());
        render (fadeFrom, scratch.data(), n, fallback);
        render (active, samples, n, fallback);
        crossfade (samples, n);

        // Blocks beyond the prepared size do not occur; were one to, its rest plays the newcomer.
        if (n < numSamples)
            render (active, samples + n, numSamples - n, fallback);
    }

    // The length of the newest engine's response that the audio thread took, 0 before any.
    int getInstalledResponseLength() const noexcept { return installedLength.load(); }

    // Whether the audio thread has taken the engine for the newest response and rate.
    bool isUpToDate();

    // The newest engine the audio thread took, or none: for tests, with audio stopped.
    PartitionedConvolution* getNewestEngine() const noexcept { return latest != nullptr ? &latest->convolution : nullptr; }

private:
    struct Engine
    {
        Engine (const std::vector<float>& response, int partitionLength, int generationBuiltFor, int serialBuiltFor)
            : convolution (response.data(), static_cast<int> (response.size()), partitionLength),
              generation (generationBuiltFor), serial (serialBuiltFor) {}

        PartitionedConvolution convolution;
        const int generation;
        const int serial;
    };

    struct Request
    {
        std::shared_ptr<const Response> response;
        double sampleRate = 0.0;
        int partitionLength = 0;
        int generation = 0;
        int serial = 0;
    };

    template <typename Fallback>
    static void render (Engine* engine, float* samples, int numSamples, Fallback& fallback) noexcept
    {
        if (engine != nullptr)
            engine->convolution.process (samples, samples, numSamples);
        else
            fallback (samples, numSamples);
    }

    void update (bool responseWanted) noexcept;
    void crossfade (float* samples, int numSamples) noexcept;
    void build();
    void dropEngines();

    // Builder side, under requestLock.
    std::mutex requestLock;
    std::condition_variable requestChanged;
    Request request;
    int builtSerial = 0;
    bool stopping = false;

    // The handoff: a built engine to the audio thread, a replaced one back.
    std::atomic<Engine*> incoming { nullptr };
    std::atomic<Engine*> outgoing { nullptr };
    std::atomic<int> generation { 0 };
    std::atomic<int> installedLength { 0 };
    std::atomic<int> installedSerial { 0 };

    // Audio thread (and the preparation, while audio is stopped).
    Engine* latest = nullptr;     // the newest engine for this rate
    Engine* active = nullptr;     // what plays: latest, or none for the fallback
    Engine* fadeFrom = nullptr;   // what played before, while fading
    Engine* retiring = nullptr;   // faded out, waiting for the way back
    int fadeLength = 1;
    int fadeRemaining = 0;
    std::vector<float> scratch;

    std::thread builder;

    JUCE_DECLARE_NON_COPYABLE (CabinetConvolver)
};
