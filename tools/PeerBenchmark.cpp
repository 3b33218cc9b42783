// The comparison peer in our own bench: guitarix's LV2 plug-ins (Debian's guitarix-lv2) hosted
// through lilv, timed exactly as QuellarBenchmark times Quellar: the same minute of generated
// guitar at 48 kHz, the same host block size, the CPU time of the processing thread as a share
// of one core, the best of a few runs. Every plug-in runs at its own default settings.
//
// Usage: PeerBenchmark [--seconds S] [--repeat N] [--only TEXT] [--block N]
//
// Pin it to the same core as QuellarBenchmark and take the two in turns for a ratio.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/GuitarSignal.h"

namespace
{
// A fixed rate for instantiating the plug-ins and generating the signal; blockSize below can
// change because --block sets it before any Host or Chain is built.
constexpr double sampleRate = 48000.0;
int blockSize = 128;

// Counts only CPU time used by the calling thread, so other threads and processes on the machine
// do not add to a measurement.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

//==============================================================================
// What the plug-ins ask of their host: URIDs, the block size bounds, and a worker. The worker
// runs its jobs between blocks on the same thread; that happens while the plug-ins settle,
// before the clock starts.

struct UridMap
{
    // URIs in the order they were first mapped: a URI's URID is its index plus one, which leaves
    // 0, the LV2 value for no URID, unused.
    std::vector<std::string> uris;

    // Searches every known URI in turn. A new URI is appended and gets the new size as its URID,
    // so the first URI mapped gets 1, the second gets 2, and mapping the first again returns 1.
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);

        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);

        self.uris.emplace_back (uri);
        return static_cast<LV2_URID> (self.uris.size());
    }

    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& self = *static_cast<UridMap*> (handle);
        // Any URID outside 1 to uris.size(), including 0, gives nullptr.
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID operator() (const char* uri) { return map (this, uri); }
};

struct Worker
{
    // Set from the instance's extension data once the instance exists; it stays null for a plug-in
    // without the worker interface.
    const LV2_Worker_Interface* interface = nullptr;
    LV2_Handle handle = nullptr;
    // Byte copies of what the plug-in scheduled and what its work handler answered, held until
    // runPending.
    std::vector<std::vector<char>> jobs, responses;

    // Called by the plug-in during run. It copies the bytes so the job outlives the call, does no
    // work itself, and always reports success.
    static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto& self = *static_cast<Worker*> (h);
        const auto* bytes = static_cast<const char*> (data);
        self.jobs.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    // Passed to work as its respond function with this Worker as the handle, so responses queue up
    // and are delivered after every job in the pass has run.
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto& self = *static_cast<Worker*> (h);
        const auto* bytes = static_cast<const char*> (data);
        self.responses.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    bool busy() const { return ! jobs.empty() || ! responses.empty(); }

    // Runs the queued jobs, then delivers the responses, then calls end_run, all on the calling
    // thread. Without an interface the jobs are dropped; in the shown code only work can produce
    // responses, so none are pending then.
    void runPending()
    {
        if (interface == nullptr)
        {
            jobs.clear();
            return;
        }

        // Moved out first so that anything scheduled while these run stays queued for the next
        // call; clear() makes sure the moved-from vector is empty.
        const auto pendingJobs = std::move (jobs);
        jobs.clear();

        for (const auto& job : pendingJobs)
            interface->work (handle, respond, this, static_cast<uint32_t> (job.size()), job.data());

        // Taken after the jobs have run, so responses sent during the work calls above are
        // delivered in this same pass.
        const auto pendingResponses = std::move (responses);
        responses.clear();

        for (const auto& response : pendingResponses)
            interface->work_response (handle, static_cast<uint32_t> (response.size()), response.data());

        // end_run is optional in the worker interface, so it is called only when present.
        if (interface->end_run != nullptr)
            interface->end_run (handle);
    }
};

// Shared by every chain: one lilv world with every installed bundle loaded, one URID table, and
// the options array handed to each plug-in. The options point at this Host's own block-length
// members, so the Host must stay in place while plug-ins use it.
struct Host
{
    LilvWorld* world = lilv_world_new();
    UridMap urids;
    LV2_URID_Map mapFeature { &urids, UridMap::map };
    LV2_URID_Unmap unmapFeature { &urids, UridMap::unmap };
    // These bounds match the range main clamps --block to.
    int32_t minBlock = 1, maxBlock = 8192, nominalBlock = 128;
    std::vector<LV2_Options_Option> options;

    Host()
    {
        lilv_world_load_all (world);
        // Read from blockSize here, which is why main parses --block before it builds the Host.
        nominalBlock = blockSize;
        const auto intType = urids (LV2_ATOM__Int);
        // Three block-length options typed as atom Int, followed by the all-zero entry that ends
        // an LV2 options array.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &nominalBlock },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
    }

    // main keeps the Host alive across the loop, and each Chain is scoped inside it, so every
    // instance is freed before the world.
    ~Host() { lilv_world_free (world); }
};

//==============================================================================
// One plug-in instance with its ports wired: controls at their defaults, atom inputs empty,
// audio to the buffers the chain hands it.

class Plugin
{
public:
    // Looks the URI up among all loaded plug-ins, instantiates it at sampleRate with the host's
    // features, then wires each port according to its class. A missing plug-in or a failed
    // instantiation ends the process with status 2.
    Plugin (Host& host, const char* uri)
    {
        auto* uriNode = lilv_new_uri (host.world, uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (host.world), uriNode);
        lilv_node_free (uriNode);

        if (plugin == nullptr)
        {
            std::fprintf (stderr, "LV2 plug-in %s not found (Debian package guitarix-lv2)\n", uri);
            std::exit (2);
        }

        // schedule's handle points at this object's worker, so a Plugin must not move once built;
        // Chain keeps each one in a unique_ptr.
        schedule = { &worker, Worker::schedule };
        const LV2_Feature mapF { LV2_URID__map, &host.mapFeature }, unmapF { LV2_URID__unmap, &host.unmapFeature },
                          scheduleF { LV2_WORKER__schedule, &schedule }, optionsF { LV2_OPTIONS__options, host.options.data() },
                          boundedF { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapF, &unmapF, &scheduleF, &optionsF, &boundedF, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features);

        if (instance == nullptr)
        {
            std::fprintf (stderr, "LV2 plug-in %s did not instantiate\n", uri);
            std::exit (2);
        }

        // work must be called with the instance's handle, so both fields can only be filled after
        // instantiation.
        worker.handle = lilv_instance_get_handle (instance);
        worker.interface = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        auto* audioClass = lilv_new_uri (host.world, LV2_CORE__AudioPort);
        auto* controlClass = lilv_new_uri (host.world, LV2_CORE__ControlPort);
        auto* inputClass = lilv_new_uri (host.world, LV2_CORE__InputPort);
        auto* atomClass = lilv_new_uri (host.world, LV2_ATOM__AtomPort);
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // Both vectors are indexed by port number and sized once, so the addresses given to
        // connect_port stay fixed. Ports of other classes leave their slots unused.
        controls.resize (numPorts, 0.0f);
        atoms.resize (numPorts);
        sequenceType = host.urids (LV2_ATOM__Sequence);
        chunkType = host.urids (LV2_ATOM__Chunk);

        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, p);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            const auto isInput = lilv_port_is_a (plugin, port, inputClass);

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                (isInput ? audioIn : audioOut).push_back ({ symbol, p });
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                // The default arrives as a new node that must be freed here; a port without a
                // default keeps 0.0.
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);

                if (defaultValue != nullptr)
                {
                    controls[p] = lilv_node_as_float (defaultValue);
                    lilv_node_free (defaultValue);
                }

                lilv_instance_connect_port (instance, p, &controls[p]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                // 8192 bytes held as 1024 64-bit words, so every atom buffer is 8-byte aligned.
                atoms[p].resize (8192 / sizeof (uint64_t), 0);
                lilv_instance_connect_port (instance, p, atoms[p].data());
                atomPorts.push_back ({ p, isInput });
            }
            else
            {
                lilv_instance_connect_port (instance, p, nullptr);
            }
        }

        for (auto* node : { audioClass, controlClass, inputClass, atomClass })
            lilv_node_free (node);

        // Inputs and outputs in port order: in, in1 ... and out, out1 ...
        const auto bySymbol = [] (const AudioPort& a, const AudioPort& b) { return a.symbol < b.symbol; };
        std::sort (audioIn.begin(), audioIn.end(), bySymbol);
        std::sort (audioOut.begin(), audioOut.end(), bySymbol);
        // Activated only after every port is connected; the audio ports are connected again by
        // connect before each run.
        lilv_instance_activate (instance);
    }

    ~Plugin()
    {
        // Deactivated before it is freed.
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    int numInputs() const { return static_cast<int> (audioIn.size()); }
    int numOutputs() const { return static_cast<int> (audioOut.size()); }

    // Reads numInputs entries from inputs and numOutputs entries from outputs; Chain passes two of
    // each.
    void connect (float* const* inputs, float* const* outputs)
    {
        for (size_t c = 0; c < audioIn.size(); ++c)
            lilv_instance_connect_port (instance, audioIn[c].index, inputs[c]);

        for (size_t c = 0; c < audioOut.size(); ++c)
            lilv_instance_connect_port (instance, audioOut[c].index, outputs[c]);
    }

    void run (int numSamples)
    {
        // An empty sequence in, the whole buffer offered for one out, as a host does every cycle.
        for (const auto& port : atomPorts)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[port.index].data());
            sequence->atom.type = port.isInput ? sequenceType : chunkType;
            // An output's size is the whole buffer less the atom header: 8192 − 8 = 8184 bytes.
            sequence->atom.size = port.isInput ? static_cast<uint32_t> (sizeof (LV2_Atom_Sequence_Body))
                                               : static_cast<uint32_t> (atoms[port.index].size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        }

        lilv_instance_run (instance, static_cast<uint32_t> (numSamples));

        // Work scheduled during run is done right away, before the next block, on the same thread.
        if (worker.busy())
            worker.runPending();
    }

    // settle keeps playing silence while this is true.
    bool settling() const { return worker.busy(); }

private:
    struct AudioPort { std::string symbol; uint32_t index; };
    struct AtomPort { uint32_t index; bool isInput; };

    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    Worker worker;
    // Handed to the plug-in as the schedule feature's data.
    LV2_Worker_Schedule schedule {};
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atoms;
    std::vector<AudioPort> audioIn, audioOut;
    std::vector<AtomPort> atomPorts;
    LV2_URID sequenceType = 0, chunkType = 0;
};

//==============================================================================
// Plug-ins in series on a mono guitar: a mono plug-in's output feeds both inputs of a stereo
// one after it, as a host's mono-to-stereo connection does.

class Chain
{
public:
    // Each plug-in gets its own instance, in the order given, which is also the processing order.
    // All four buffers hold one host block.
    Chain (Host& host, const std::vector<const char*>& uris)
        : left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize)),
          outLeft (static_cast<size_t> (blockSize)), outRight (static_cast<size_t> (blockSize))
    {
        for (const auto* uri : uris)
            plugins.push_back (std::make_unique<Plugin> (host, uri));
    }

    // left carries the mono signal; right is filled, as a copy of left, only when the first
    // plug-in with two or more inputs comes along. Once the chain is stereo, a plug-in with a
    // single output replaces only left and right passes by unchanged.
    void processBlock (const float* input)
    {
        std::copy (input, input + blockSize, left.begin());
        auto stereo = false;

        for (auto& plugin : plugins)
        {
            if (plugin->numInputs() >= 2 && ! stereo)
            {
                right = left;
                stereo = true;
            }

            float* inputs[] = { left.data(), right.data() };
            float* outputs[] = { outLeft.data(), outRight.data() };
            plugin->connect (inputs, outputs);
            plugin->run (blockSize);
            // After the swap, left holds this plug-in's output and outLeft holds the old input,
            // which is reused as the next output buffer, so nothing is copied between plug-ins.
            std::swap (left, outLeft);

            if (plugin->numOutputs() >= 2)
            {
                std::swap (right, outRight);
                stereo = true;
            }
        }
    }

    // Plays silence until no plug-in has work pending (an amplifier's cabinet being loaded).
    void settle()
    {
        // Runs at least 100 blocks, then keeps going while any plug-in has work pending, up to
        // 10000 blocks in all; at 128 samples and 48 kHz that limit is about 26.7 s of silence.
        const std::vector<float> silence (static_cast<size_t> (blockSize), 0.0f);

        for (int block = 0; block < 100 || (block < 10000 && std::any_of (plugins.begin(), plugins.end(),
                                                                            [] (const auto& p) { return p->settling(); })); ++block)
            processBlock (silence.data());
    }

private:
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::vector<float> left, right, outLeft, outRight;
};

// One line of the report: its label and the plug-ins chained in that order.
struct Row
{
    const char* name;
    std::vector<const char*> uris;
};

// Each is looked up by its exact URI; if one is not installed, the run stops with the message
// printed in Plugin.
const char* const amp = "http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX";
const char* const compressor = "http://guitarix.sourceforge.net/plugins/gx_compressor#_compressor";
const char* const chorus = "http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo";
const char* const delay = "http://guitarix.sourceforge.net/plugins/gx_delay_stereo#_delay_stereo";
const char* const reverb = "http://guitarix.sourceforge.net/plugins/gx_reverb_stereo#_reverb_stereo";
} // namespace

int main (int argc, char** argv)
{
    double audioSeconds = 60.0;
    int repeat = 3;
    std::string only;

    // Options come in pairs. A trailing option without a value is ignored, and an unknown option
    // is skipped together with its value. For example, --seconds 0 becomes 0.1 and --block 20000
    // becomes 8192.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option (argv[i]), value (argv[i + 1]);

        if (option == "--seconds")     audioSeconds = std::max (0.1, std::atof (value.c_str()));
        else if (option == "--repeat") repeat = std::max (1, std::atoi (value.c_str()));
        else if (option == "--only")   only = value;
        else if (option == "--block")  blockSize = std::clamp (std::atoi (value.c_str()), 1, 8192);
    }

    const Row rows[] = {
        { "guitarix gx_amp (amp and cabinet)", { amp } },
        { "guitarix chain (compressor, gx_amp, chorus, delay, reverb)", { compressor, amp, chorus, delay, reverb } },
    };

    const auto input = makeGuitarSignal (sampleRate, audioSeconds, 1);
    const auto* samples = input.getReadPointer (0);
    // Built after parsing, so nominalBlock takes the --block value.
    Host host;

    std::printf ("%.0f s of guitar at %.0f Hz in blocks of %d, best of %d\n\n", audioSeconds, sampleRate, blockSize, repeat);

    for (const auto& row : rows)
    {
        // Keeps only the rows whose name contains the text; the match is case-sensitive.
        if (! only.empty() && std::string (row.name).find (only) == std::string::npos)
            continue;

        auto best = std::numeric_limits<double>::max();

        for (int run = 0; run < repeat; ++run)
        {
            // A fresh chain for every run, so each run starts from newly instantiated plug-ins;
            // instantiation and settling fall outside the timed span.
            Chain chain (host, row.uris);
            chain.settle();
            juce::ScopedNoDenormals noDenormals; // as a host's audio thread would
            const auto t0 = threadSeconds();

            // Only whole blocks are processed and a shorter tail is dropped: 60 s is 2,880,000
            // samples, exactly 22,500 blocks of 128.
            for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
                chain.processBlock (samples + start);

            // The least time over the runs is kept, because other load on the machine can only add
            // to it.
            best = std::min (best, threadSeconds() - t0);
        }

        // CPU seconds over seconds of audio, so 0.6 s of CPU time for 60 s of audio prints 1.000
        // %.
        std::printf ("%-60s %6.3f %% of one core\n", row.name, 100.0 * best / audioSeconds);
        std::fflush (stdout);
    }

    return 0;
}
