// Loads the built Quellar VST3 module through the framework's own VST3 hosting code and checks
// what a host sees: the class description, buses, the 33 parameters, the program list, processing,
// latency, state (a damaged one too) and, on request, the editor window.
//
// Usage: QuellarHostCheck <path to Quellar.vst3 (Windows: the DLL inside the bundle)>
//                         [--expect-latency N] [--open-editor]
//                         [--write-output FILE] [--compare-output FILE] [--expect-value ID VALUE]...
//
// --expect-value: the value (in the parameter's units) that a new instance starts with instead of
// the default, as when startup settings were saved.
// --write-output dumps the output of a few fixed settings as raw little-endian floats;
// --compare-output renders the same and compares it with such a dump from another build (the
// Windows module against the Linux one): the same code must give the same sound on both.

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "tests/ExpectedParameters.h"
#include "tests/Headless.h"
#include "tests/TestHome.h"

namespace
{
int failures = 0;
std::map<juce::String, float> expectedStartValues;

void check (bool condition, const juce::String& what)
{
    if (! condition)
    {
        ++failures;
        std::printf ("FAIL: %s\n", what.toRawUTF8());
    }
}

template <typename A, typename B>
void checkEqual (const A& actual, const B& expected, const juce::String& what)
{
    check (actual == expected, what + ": got \"" + juce::String (actual) + "\", expected \"" + juce::String (expected) + "\"");
}

// A host only sees normalised values; mirror the plug-in's ranges to know what to expect.
juce::NormalisableRange<float> rangeOf (const ExpectedParameter& row)
{
    return { row.start, row.end, row.interval, row.skew };
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop until the condition holds, or gives up after a minute.
template <typename Condition>
bool pumpMessagesUntil (Condition&& condition)
{
    const auto giveUp = juce::Time::getMillisecondCounter() + 60000;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
            return false;

        pumpMessages (10);
    }

    return true;
}

// Runs the message loop until a 100 ms timer of the host's own has fired this many times. The
// module's 100 ms timer reaches it through the same loop, so it has had as many turns by then,
// however little of the machine the loop got; a fixed stretch of wall time promises nothing
// on a busy machine.
void pumpTimerTicks (int ticks)
{
    struct Ticks : juce::Timer
    {
        int count = 0;
        void timerCallback() override { ++count; }
    } timer;

    timer.startTimer (100);
    check (pumpMessagesUntil ([&] { return timer.count >= ticks; }), "the message loop's timers did not run");
    timer.stopTimer();
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::VST3PluginFormat& format,
                                                           const juce::PluginDescription& description)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
    check (instance != nullptr, "instantiating the plug-in: " + error);
    return instance;
}

void checkDescription (const juce::PluginDescription& d)
{
    checkEqual (d.name, juce::String ("Quellar"), "name");
    checkEqual (d.descriptiveName, juce::String ("Quellar"), "descriptive name");
    checkEqual (d.category, juce::String ("Fx|Distortion"), "category");
    checkEqual (d.version, juce::String ("1.0.0"), "version");
    checkEqual (d.pluginFormatName, juce::String ("VST3"), "format");
    check (! d.isInstrument, "not an instrument");
    checkEqual (d.numInputChannels, 2, "input channels");
    checkEqual (d.numOutputChannels, 2, "output channels");
}

void checkBuses (juce::AudioPluginInstance& plugin)
{
    checkEqual (plugin.getBusCount (true), 1, "input buses");
    checkEqual (plugin.getBusCount (false), 1, "output buses");

    if (plugin.getBusCount (true) == 1 && plugin.getBusCount (false) == 1)
    {
        check (plugin.getChannelLayoutOfBus (true, 0) == juce::AudioChannelSet::stereo(), "stereo input bus");
        check (plugin.getChannelLayoutOfBus (false, 0) == juce::AudioChannelSet::stereo(), "stereo output bus");
    }

    check (! plugin.acceptsMidi() && ! plugin.producesMidi(), "no MIDI");
}

void checkParameters (juce::AudioPluginInstance& plugin)
{
    const auto& parameters = plugin.getParameters();
    checkEqual (parameters.size(), 33, "parameter count");

    if (parameters.size() != 33)
        return;

    for (int i = 0; i < 32; ++i)
    {
        const auto& row = expectedParameters[i];
        auto* parameter = parameters[i];
        const auto label = juce::String ("parameter ") + juce::String (i + 1) + " (" + row.id + ")";

        checkEqual (parameter->getName (100), juce::String (row.name), label + " name");

        const auto expectedDefault = rangeOf (row).convertTo0to1 (row.defaultValue);
        check (std::abs (parameter->getDefaultValue() - expectedDefault) < 1.0e-4f,
               label + " default " + juce::String (parameter->getDefaultValue()) + ", expected " + juce::String (expectedDefault));
        const auto start = expectedStartValues.find (row.id);
        const auto expectedValue = start == expectedStartValues.end() ? expectedDefault : rangeOf (row).convertTo0to1 (start->second);
        check (std::abs (parameter->getValue() - expectedValue) < 1.0e-4f,
               label + " current value " + juce::String (parameter->getValue()) + ", expected " + juce::String (expectedValue));
        checkEqual (parameter->getText (parameter->getDefaultValue(), 100), juce::String (row.defaultText), label + " default text");

        if (row.kind != ExpectedParameter::floating)
        {
            checkEqual (parameter->getNumSteps(), (int) (row.end - row.start) + 1, label + " steps");
            check (parameter->isDiscrete(), label + " is discrete");
        }
        else
        {
            // The ends of the range, as the host shows them.
            const auto range = rangeOf (row);
            const auto decimals = row.interval >= 1.0f ? 0 : (row.interval >= 0.1f ? 1 : 2);
            checkEqual (parameter->getText (0.0f, 100), juce::String (range.start, decimals), label + " text at 0");
            checkEqual (parameter->getText (1.0f, 100), juce::String (range.end, decimals), label + " text at 1");
            const auto quarter = range.snapToLegalValue (range.convertFrom0to1 (0.25f));
            checkEqual (parameter->getText (0.25f, 100), juce::String (quarter, decimals), label + " text at 0.25 (skew)");
        }
    }

    for (const auto& [id, value] : expectedStartValues)
        check (std::any_of (std::begin (expectedParameters), std::end (expectedParameters), [&id = id] (const auto& row) { return id == row.id; }),
               "--expect-value names no parameter: " + id);

    auto* hostBypass = parameters[32];
    checkEqual (hostBypass->getName (100), juce::String ("Bypass"), "33rd parameter name");

    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (hostBypass))
        checkEqual (withId->getParameterID(), juce::String (0x62797073), "33rd parameter id ('byps')");

    check (hostBypass->getDefaultValue() == 0.0f, "host bypass off by default");
    check (plugin.getBypassParameter() == hostBypass, "the host bypass is the plug-in's bypass parameter");
}

// The framework publishes the one program as a program list, which validators scan: it needs a name.
void checkProgramList (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    plugin.getExtensions (visitor);
    Steinberg::Vst::IUnitInfo* units = nullptr;

    if (visitor.component == nullptr
        || visitor.component->queryInterface (Steinberg::Vst::IUnitInfo_iid, (void**) &units) != Steinberg::kResultOk
        || units == nullptr)
        return check (false, "the module's component has unit information");

    Steinberg::Vst::ProgramListInfo list {};
    Steinberg::Vst::String128 name {};
    checkEqual ((int) units->getProgramListCount(), 1, "program lists");

    if (units->getProgramListInfo (0, list) == Steinberg::kResultOk)
    {
        checkEqual ((int) list.programCount, 1, "programs");
        check (units->getProgramName (list.id, 0, name) == Steinberg::kResultOk, "the first program's name is given");
        checkEqual (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
                    juce::String ("Default"), "the first program's name");
    }

    units->release();
}

// sin (2 pi cycles) from basic arithmetic only: the C runtimes' sin functions differ in the last
// bit, and two builds compared sample by sample must be fed the same samples.
double sineOfCycles (double cycles)
{
    const auto x = (cycles - std::floor (cycles + 0.5)) * 2.0 * juce::MathConstants<double>::pi; // -pi to pi
    const auto x2 = x * x;
    double product = 1.0;

    for (int n = 25; n > 1; n -= 2) // Taylor series to x^25 in Horner's form
        product = 1.0 - x2 / ((n - 1) * n) * product;

    return x * product;
}

juce::AudioBuffer<float> makeInput (int numSamples)
{
    juce::AudioBuffer<float> input (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / 48000.0;
        input.setSample (0, i, (float) (0.25 * sineOfCycles (110.0 * t)));
        input.setSample (1, i, (float) (0.25 * sineOfCycles (164.8 * t)));
    }

    return input;
}

juce::AudioBuffer<float> process (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input)
{
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
        block.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        plugin.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    return output;
}

void checkProcessing (juce::AudioPluginInstance& plugin, int expectedLatency)
{
    plugin.setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);

    // The latency reaches the host through the message loop.
    if (expectedLatency >= 0)
    {
        pumpMessagesUntil ([&] { return plugin.getLatencySamples() == expectedLatency; });
        checkEqual (plugin.getLatencySamples(), expectedLatency, "latency");
    }

    const auto input = makeInput (48000);
    const auto output = process (plugin, input);

    bool finite = true;
    float peak = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto v = output.getSample (ch, i);
            finite = finite && std::isfinite (v);
            peak = juce::jmax (peak, std::abs (v));
        }

    check (finite, "output is finite");
    check (peak > 1.0e-3f, "output carries signal");
    check (peak <= 1.0f, "output stays within full scale");

    plugin.releaseResources();
}

// Settings whose output two builds must agree on: the defaults (gate, drive, tone stack, cabinet,
// limiter), every effect stage on, and the clean channel with them.
struct ComparisonPass
{
    const char* name;
    std::vector<std::pair<const char*, float>> values; // in the parameters' own units
};

const std::vector<ComparisonPass> comparisonPasses {
    { "defaults", {} },
    { "every effect on", { { "compOn", 1 }, { "doublerOn", 1 }, { "chorusOn", 1 }, { "delayOn", 1 }, { "reverbOn", 1 } } },
    { "clean channel", { { "cleanOn", 1 }, { "compOn", 1 }, { "chorusOn", 1 }, { "delayOn", 1 }, { "reverbOn", 1 } } },
};

void setParameter (juce::AudioPluginInstance& plugin, const char* id, float value)
{
    for (int i = 0; i < 32 && i < plugin.getParameters().size(); ++i)
        if (juce::String (expectedParameters[i].id) == id)
            return plugin.getParameters()[i]->setValueNotifyingHost (rangeOf (expectedParameters[i]).convertTo0to1 (value));

    check (false, juce::String ("no parameter ") + id);
}

// The passes one after the other, channel after channel, each from a freshly prepared state.
// The module's timer switches the cabinet for a pass's settings; after preparing, the module
// builds its engine on a thread of its own and plays its fallback filters until then. A block
// of silence, time for that, and a fixed run of silence (longer than the fade to the engine) make
// every pass start from the same state whatever the timing.
std::vector<float> renderComparisonPasses (juce::AudioPluginInstance& plugin)
{
    std::vector<float> samples;
    const auto input = makeInput (24000);

    for (const auto& pass : comparisonPasses)
    {
        for (int i = 0; i < 32 && i < plugin.getParameters().size(); ++i)
            setParameter (plugin, expectedParameters[i].id, expectedParameters[i].defaultValue);

        for (const auto& [id, value] : pass.values)
            setParameter (plugin, id, value);

        pumpTimerTicks (10);
        plugin.setPlayConfigDetails (2, 2, 48000.0, 512);
        plugin.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        process (plugin, silence);
        juce::Thread::sleep (1000);
        silence.setSize (2, 16 * 512);
        silence.clear();
        process (plugin, silence);

        const auto output = process (plugin, input);
        plugin.releaseResources();

        for (int ch = 0; ch < 2; ++ch)
            samples.insert (samples.end(), output.getReadPointer (ch), output.getReadPointer (ch) + output.getNumSamples());
    }

    for (int i = 0; i < 32 && i < plugin.getParameters().size(); ++i)
        setParameter (plugin, expectedParameters[i].id, expectedParameters[i].defaultValue);

    return samples;
}

void writeComparisonOutput (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    const auto samples = renderComparisonPasses (plugin);
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return check (false, "writing " + file.getFullPathName());

    stream.setPosition (0);
    stream.truncate();

    for (auto v : samples)
        stream.writeFloat (v);
}

void compareWithOtherBuild (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    constexpr float tolerance = 1.0e-5f;
    const auto samples = renderComparisonPasses (plugin);

    juce::MemoryBlock reference;
    check (file.loadFileAsData (reference), "reading " + file.getFullPathName());
    checkEqual ((int) reference.getSize(), (int) (samples.size() * sizeof (float)), "size of the other build's output");

    if (reference.getSize() != samples.size() * sizeof (float))
        return;

    juce::MemoryInputStream stream (reference, false);
    const auto perPass = samples.size() / comparisonPasses.size();

    for (size_t p = 0; p < comparisonPasses.size(); ++p)
    {
        float worst = 0.0f;
        size_t worstAt = 0;

        for (size_t i = p * perPass; i < (p + 1) * perPass; ++i)
        {
            auto difference = std::abs (samples[i] - stream.readFloat());

            if (std::isnan (difference))
                difference = std::numeric_limits<float>::infinity();

            if (difference > worst)
            {
                worst = difference;
                worstAt = i - p * perPass;
            }
        }

        std::printf ("%s: largest difference from the other build %g (sample %d of channel %d)\n",
                     comparisonPasses[p].name, (double) worst, (int) (worstAt % (perPass / 2)), (int) (worstAt / (perPass / 2)) + 1);
        check (worst <= tolerance, juce::String (comparisonPasses[p].name) + ": the builds differ by more than " + juce::String (tolerance));
    }
}

void checkStateRoundTrip (juce::VST3PluginFormat& format, const juce::PluginDescription& description,
                          juce::AudioPluginInstance& source)
{
    // Move every parameter away from its default, save, and restore into a fresh instance.
    const auto& parameters = source.getParameters();

    for (int i = 0; i < 32 && i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        const auto range = rangeOf (expectedParameters[i]);
        const auto target = p->isDiscrete() ? 1.0f : range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (0.37f)));
        p->setValueNotifyingHost (std::abs (p->getDefaultValue() - target) < 1.0e-3f ? 0.0f : target);
    }

    pumpMessages (100);

    juce::MemoryBlock state;
    source.getStateInformation (state);
    check (state.getSize() > 9, "state block written");

    auto restored = createInstance (format, description);

    if (restored == nullptr)
        return;

    restored->setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages (100);

    const auto& restoredParameters = restored->getParameters();

    for (int i = 0; i < 32 && i < parameters.size() && i < restoredParameters.size(); ++i)
        check (std::abs (restoredParameters[i]->getValue() - parameters[i]->getValue()) < 1.0e-4f,
               juce::String ("restored parameter ") + expectedParameters[i].id);

    // The whole setting, as the plug-in writes it again, is the one it was given.
    juce::MemoryBlock restoredState;
    restored->getStateInformation (restoredState);
    check (restoredState == state, "the restored instance saves the same state");
}

// The framework's wrapper ends the module's state with a trailer of its own: its private data, that
// data's size (8 bytes) and "JUCEPrivateData". A damaged project may claim a size far beyond the
// block: the restore must neither read outside the block nor lose the plug-in's own state before
// the trailer. The size claimed here would point outside any address space.
void checkDamagedStateTrailer (juce::VST3PluginFormat& format, const juce::PluginDescription& description,
                               juce::AudioPluginInstance& source)
{
    juce::MemoryBlock state;
    source.getStateInformation (state);
    auto head = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;

    if (component == nullptr)
        return check (false, "the host's state holds the module's component state");

    juce::MemoryBlock componentState;
    componentState.fromBase64Encoding (component->getAllSubText());
    const juce::String identifier ("JUCEPrivateData");
    const auto trailerEnd = componentState.getSize();

    if (trailerEnd < (size_t) identifier.length() + 16
        || juce::String (static_cast<const char*> (componentState.getData()) + trailerEnd - (size_t) identifier.length(),
                         (size_t) identifier.length()) != identifier)
        return check (false, "the module's state ends with the framework's trailer");

    const auto claimed = juce::ByteOrder::swapIfBigEndian ((juce::uint64 { 1 } << 63) + (juce::uint64 { 1 } << 20));
    componentState.copyFrom (&claimed, (int) (trailerEnd - (size_t) identifier.length() - 8), 8);
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*head, damaged);

    auto restored = createInstance (format, description);

    if (restored == nullptr)
        return;

    restored->setStateInformation (damaged.getData(), (int) damaged.getSize());
    pumpMessages (100);

    const auto& parameters = source.getParameters();
    const auto& restoredParameters = restored->getParameters();

    for (int i = 0; i < 32 && i < parameters.size() && i < restoredParameters.size(); ++i)
        check (std::abs (restoredParameters[i]->getValue() - parameters[i]->getValue()) < 1.0e-4f,
               juce::String ("parameter ") + expectedParameters[i].id + " restored from a state with a damaged trailer");
}
void checkEditor (juce::AudioPluginInstance& plugin)
{
    check (plugin.hasEditor(), "has an editor");
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    check (editor != nullptr, "editor created");

    if (editor == nullptr)
        return;

    pumpMessages (200);
    checkEqual (editor->getWidth(), 1070, "editor width");
    checkEqual (editor->getHeight(), 859, "editor height");

    // With a display, show it and let its timers run while audio is processed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        plugin.prepareToPlay (48000.0, 512);
        process (plugin, makeInput (48000));
        pumpMessages (1000);
        plugin.releaseResources();
    }

    // A host may unload the module right after the window closed: nothing of the editor may
    // outlive it on the message thread (the framework's debug checks report a timer deleted on
    // unload).
    plugin.editorBeingDeleted (editor.get());
    editor.reset();
}
// On Windows the framework's log (assertions among it) goes only to a debugger: print it.
struct PrintingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override { std::fprintf (stderr, "%s\n", message.toRawUTF8()); }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::printf ("usage: %s <Quellar.vst3> [--expect-latency N] [--open-editor] [--write-output FILE] [--compare-output FILE] [--expect-value ID VALUE]...\n", argv[0]);
        return 2;
    }

    int expectedLatency = -1;
    juce::File outputFile, referenceFile;
    bool openEditor = false;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String option (argv[i]);

        if (option == "--open-editor")
            openEditor = true;
        else if (option == "--expect-latency" && i + 1 < argc)
            expectedLatency = juce::String (argv[++i]).getIntValue();
        else if (option == "--write-output" && i + 1 < argc)
            outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (option == "--compare-output" && i + 1 < argc)
            referenceFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (option == "--expect-value" && i + 2 < argc)
        {
            expectedStartValues[argv[i + 1]] = juce::String (argv[i + 2]).getFloatValue();
            i += 2;
        }
    }

    // The plug-in reads the user's startup settings: keep the real ones out of the check.
    TestHome home;
    home.activate();
    stayHeadlessUnlessGivenADisplay();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    PrintingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    juce::VST3PluginFormat format;

    const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName();
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);
    checkEqual (types.size(), 1, "plug-in classes found in " + path);

    if (types.size() == 1)
    {
        checkDescription (*types[0]);

        if (auto plugin = createInstance (format, *types[0]))
        {
            checkBuses (*plugin);
            checkParameters (*plugin);
            checkProgramList (*plugin);
            checkProcessing (*plugin, expectedLatency);

            if (outputFile != juce::File())
                writeComparisonOutput (*plugin, outputFile);

            if (referenceFile != juce::File())
                compareWithOtherBuild (*plugin, referenceFile);

            checkStateRoundTrip (format, *types[0], *plugin);
            checkDamagedStateTrailer (format, *types[0], *plugin);

            if (openEditor)
                checkEditor (*plugin);

            plugin.reset();
        }
    }

    std::printf (failures == 0 ? "Host check passed.\n" : "Host check failed: %d problem(s).\n", failures);
    juce::Logger::setCurrentLogger (nullptr);
    return failures == 0 ? 0 : 1;
}
