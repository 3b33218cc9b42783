#include "processor/cabinet/CabinetConvolver.h"

#include <samplerate.h>

#include <cmath>
#include <numeric>

namespace
{
// The framework's rules, which every cabinet has been heard with: trim below -80 dB, then bring
// the response to an energy of 1/64, unless it is all but silent.
constexpr double trimThreshold = 1.0e-4;
constexpr double normalisedEnergy = 0.125 * 0.125;
constexpr double silentEnergy = 1.0e-8;
constexpr double fadeSeconds = 0.05;

// The best converter's reach either side of a sample, in samples of the lower rate, with room.
constexpr double filterReach = 160.0;

// A lead-in of at least filterReach input samples whose length at the new rate is a whole number
// of samples, so that the resampled response can start exactly where the trimmed one did.
int leadInFor (double fromRate, double toRate)
{
    const auto minimum = static_cast<int> (std::ceil (filterReach * juce::jmax (1.0, fromRate / toRate)));
    const auto from = std::llround (fromRate), to = std::llround (toRate);

    if (static_cast<double> (from) == fromRate && static_cast<double> (to) == toRate && from > 0 && to > 0)
    {
        const auto step = static_cast<int> (from / std::gcd (from, to));

        if (step <= 1 << 16)
            return (minimum + step - 1) / step * step;
    }

    return minimum; // an odd rate: the start moves by less than a sample
}

// Band-limited resampling of input[0, size) onto the new rate, starting leadIn samples in. What
// the filter makes of the samples before and after (the lead-in, which includes whatever the
// trim cut off, and silence) is heard as it would be at the original rate; the tail's silence is
// trimmed again after. Returns false if the resampler failed.
bool resample (std::vector<float> input, int leadIn, double ratio, float trimLevel, std::vector<float>& output)
{
    input.resize (input.size() + static_cast<size_t> (std::ceil (filterReach / juce::jmin (1.0, ratio))), 0.0f);

    const auto wanted = juce::jmax (1L, std::lround (static_cast<double> (input.size()) * ratio));
    std::vector<float> resampled (static_cast<size_t> (wanted), 0.0f);

    SRC_DATA data {};
    data.data_in = input.data();
    data.input_frames = static_cast<long> (input.size());
    data.data_out = resampled.data();
    data.output_frames = wanted;
    data.src_ratio = ratio;
    data.end_of_input = 1;

    if (src_simple (&data, SRC_SINC_BEST_QUALITY, 1) != 0)
        return false;

    const auto start = juce::jmin (static_cast<long> (std::lround (leadIn * ratio)), data.output_frames_gen);
    auto end = data.output_frames_gen;

    while (end > start + 1 && std::abs (resampled[static_cast<size_t> (end - 1)]) < trimLevel)
        --end;

    output.assign (resampled.begin() + start, resampled.begin() + end);
    return ! output.empty();
}
} // namespace

CabinetConvolver::CabinetConvolver()
{
    builder = std::thread ([this] { build(); });
}

CabinetConvolver::~CabinetConvolver()
{
    {
        const std::lock_guard<std::mutex> lock (requestLock);
        stopping = true;
    }

    requestChanged.notify_all();
    builder.join();
    dropEngines();
}

//==============================================================================
void CabinetConvolver::setResponse (std::shared_ptr<const Response> response)
{
    {
        const std::lock_guard<std::mutex> lock (requestLock);
        request.response = std::move (response);
        ++request.serial;
    }

    requestChanged.notify_all();
}

void CabinetConvolver::prepare (double sampleRate, int maxBlock)
{
    // Audio is stopped: what played at the old rate goes now, and whatever the builder still
    // hands over for it is dropped by the audio thread's generation check. Dropped before the
    // new request is out, as the builder may finish that one at once and would not build it again.
    dropEngines();

    {
        const std::lock_guard<std::mutex> lock (requestLock);
        request.sampleRate = sampleRate;
        request.partitionLength = PartitionedConvolution::partitionLengthFor (maxBlock);
        request.generation = generation.load() + 1;
        generation.store (request.generation);
        ++request.serial;
    }

    requestChanged.notify_all();
    scratch.assign (static_cast<size_t> (juce::jmax (1, maxBlock)), 0.0f);
    fadeLength = juce::jmax (1, static_cast<int> (std::lround (fadeSeconds * sampleRate)));
    fadeRemaining = 0;
}

void CabinetConvolver::dropEngines()
{
    // The one fading out may also be the newest one.
    Engine* engines[] = { latest, fadeFrom != latest ? fadeFrom : nullptr, retiring,
                          incoming.exchange (nullptr), outgoing.exchange (nullptr) };

    for (auto* engine : engines)
        delete engine;

    latest = active = fadeFrom = retiring = nullptr;
    installedLength = 0;
}

bool CabinetConvolver::isUpToDate()
{
    const std::lock_guard<std::mutex> lock (requestLock);
    return request.response == nullptr || installedSerial.load() == request.serial;
}

//==============================================================================
std::vector<float> CabinetConvolver::shapeResponse (const Response& response, double sampleRate)
{
    const auto* samples = response.samples.getNumChannels() > 0 ? response.samples.getReadPointer (0) : nullptr;
    const auto length = samples != nullptr ? response.samples.getNumSamples() : 0;

    auto first = 0;
    while (first < length && std::abs (static_cast<double> (samples[first])) < trimThreshold)
        ++first;

    if (first == length)
        return std::vector<float> (1, 0.0f);

    auto last = length - 1;
    while (std::abs (static_cast<double> (samples[last])) < trimThreshold)
        --last;

    // Scaled to a peak of 1 first: the level is set at the end anyway, and the resampler's
    // arithmetic then stays in range whatever finite samples the file held.
    auto peak = 0.0;
    for (auto i = first; i <= last; ++i)
        peak = juce::jmax (peak, std::abs (static_cast<double> (samples[i])));

    const auto scale = [&] (int from, int to)
    {
        std::vector<float> scaled (static_cast<size_t> (to - from), 0.0f);

        for (auto i = juce::jmax (0, from); i < to; ++i)
            scaled[static_cast<size_t> (i - from)] = static_cast<float> (static_cast<double> (samples[i]) / peak);

        return scaled;
    };

    std::vector<float> shaped;

    if (sampleRate != response.sampleRate)
    {
        const auto leadIn = leadInFor (response.sampleRate, sampleRate);
        resample (scale (first - leadIn, last + 1), leadIn, sampleRate / response.sampleRate,
                  static_cast<float> (trimThreshold / peak), shaped);
    }

    if (shaped.empty())
        shaped = scale (first, last + 1);

    auto energy = 0.0;
    for (auto s : shaped)
        energy += static_cast<double> (s) * s;

    const auto gain = energy * peak * peak < silentEnergy ? peak : std::sqrt (normalisedEnergy / energy);

    for (auto& s : shaped)
        s = static_cast<float> (static_cast<double> (s) * gain);

    return shaped;
}

void CabinetConvolver::build()
{
    std::unique_lock<std::mutex> lock (requestLock);

    for (;;)
    {
        // Wakes for a new request, and now and then to free what the audio thread gave back.
        requestChanged.wait_for (lock, std::chrono::milliseconds (50),
                                 [this] { return stopping || request.serial != builtSerial; });

        if (stopping)
            return;

        delete outgoing.exchange (nullptr);

        if (request.serial == builtSerial)
            continue;

        const auto wanted = request;
        builtSerial = wanted.serial;

        if (wanted.response == nullptr || wanted.sampleRate <= 0.0)
            continue;

        lock.unlock();
        std::unique_ptr<Engine> engine;

        try
        {
            engine = std::make_unique<Engine> (shapeResponse (*wanted.response, wanted.sampleRate),
                                               wanted.partitionLength, wanted.generation, wanted.serial);
        }
        catch (const std::bad_alloc&)
        {
            // Too large for this machine now: the chain keeps what it plays.
        }

        lock.lock();

        // A newer request makes this engine useless: build that one instead.
        if (engine != nullptr && request.serial == wanted.serial)
            delete incoming.exchange (engine.release());
    }
}

//==============================================================================
void CabinetConvolver::update (bool responseWanted) noexcept
{
    if (fadeRemaining > 0)
        return;

    if (retiring != nullptr && outgoing.load() == nullptr)
    {
        outgoing.store (retiring);
        retiring = nullptr;
    }

    if (retiring == nullptr && outgoing.load() == nullptr)
    {
        // Looked at before it is taken: the exchange, a locked instruction, would cost every block.
        if (auto* engine = incoming.load() != nullptr ? incoming.exchange (nullptr) : nullptr)
        {
            if (engine->generation != generation.load (std::memory_order_relaxed))
            {
                outgoing.store (engine);
            }
            else
            {
                // An engine not playing goes back at once; one playing fades out first.
                if (latest != nullptr && latest != active)
                    outgoing.store (latest);

                latest = engine;
                installedLength = engine->convolution.getResponseLength();
                installedSerial = engine->serial;
            }
        }
    }

    auto* wanted = responseWanted ? latest : nullptr;

    if (wanted != active)
    {
        fadeFrom = active;
        active = wanted;
        fadeRemaining = fadeLength;

        // Both start from silence in their history: one that played before may hold an old one.
        if (active != nullptr)
            active->convolution.reset();
    }
}

void CabinetConvolver::crossfade (float* samples, int numSamples) noexcept
{
    const auto step = 1.0f / static_cast<float> (fadeLength);

    for (int i = 0; i < numSamples && fadeRemaining > 0; ++i)
    {
        const auto newWeight = 1.0f - static_cast<float> (fadeRemaining) * step;
        samples[i] = scratch[static_cast<size_t> (i)] + newWeight * (samples[i] - scratch[static_cast<size_t> (i)]);
        --fadeRemaining;
    }

    if (fadeRemaining == 0 && fadeFrom != nullptr)
    {
        if (fadeFrom != latest)
            retiring = fadeFrom;

        fadeFrom = nullptr;
    }
}
