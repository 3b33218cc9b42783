// libFuzzer target: arbitrary bytes as a host state block and as a user preset file. Nothing may
// crash or read out of bounds (AddressSanitizer), and whatever is applied must leave every
// parameter finite and inside its range and the tuner pitch between 430 and 450 Hz.
//
// What the state text reader lets through must, once parsed, keep within its limits: else its walk
// of the text and the framework's parser went different ways.
//
// The first byte picks the form of the rest:
//   0: the whole host block as the host hands it over;
//   1: the text of a host block, wrapped in a well-formed block;
//   2: the text of a user preset file, loaded from the preset list.

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>

#include "processor/state/StateTextReader.h"
#include "processor/VarnokAudioProcessor.h"
#include "tests/Headless.h"
#include "tests/TestHome.h"

namespace
{
VarnokAudioProcessor* processor = nullptr;
juce::File presetFile;
int presetIndex = -1;

juce::MemoryBlock wrapInHostBlock (const uint8_t* text, size_t size)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) size);
    out.write (text, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

void checkWithinLimits (const juce::XmlElement& xml, int depth, int& elements)
{
    if (depth > StateTextReader::maxDepth || xml.getNumAttributes() > StateTextReader::maxAttributesPerElement
        || ++elements > StateTextReader::maxElements)
        __builtin_trap();

    for (auto* child : xml.getChildIterator())
        checkWithinLimits (*child, depth + 1, elements);
}

void checkReaderLimits (const uint8_t* text, size_t size)
{
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (text), (int) size))
        return;

    int elements = 0;

    if (auto xml = StateTextReader::parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) size)))
        checkWithinLimits (*xml, 1, elements);
}

void checkWhatWasApplied()
{
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = ranged->getNormalisableRange();
        const auto raw = processor->valueTreeState.getRawParameterValue (ranged->paramID)->load();

        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            __builtin_trap();
    }

    const auto pitch = processor->tunerReferenceHz.load();

    if (! (pitch >= 430.0f && pitch <= 450.0f))
        __builtin_trap();

    if (processor->createStateXml() == nullptr)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never the real user's files, never a display.
    static TestHome home;
    home.activate();
    stayHeadlessUnlessGivenADisplay();

    // Kept to the end of the process: static destruction would shut the framework down after the
    // framework's own statics are gone.
    new juce::ScopedJuceInitialiser_GUI();
    processor = new VarnokAudioProcessor();

    presetFile = VarnokAudioProcessor::getUserPresetFolder().getChildFile ("Fuzz.qvlpreset");
    presetFile.getParentDirectory().createDirectory();
    presetFile.replaceWithText ("<PARAMETERS/>");
    processor->rescanPresets();

    for (int i = 0; i < processor->presets.size(); ++i)
        if (processor->presets[i].filePath == presetFile)
            presetIndex = i;

    return presetIndex >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto form = data[0] % 3;
    const auto* rest = data + 1;
    const auto restSize = size - 1;

    processor->resetToFactory();
    processor->tunerReferenceHz = 440.0f;

    if (form == 0)
    {
        processor->setStateInformation (rest, (int) restSize);
    }
    else if (form == 1)
    {
        checkReaderLimits (rest, restSize);
        const auto block = wrapInHostBlock (rest, restSize);
        processor->setStateInformation (block.getData(), (int) block.getSize());
    }
    else
    {
        presetFile.replaceWithData (rest, restSize);
        processor->loadPreset (presetIndex);
    }

    checkWhatWasApplied();
    return 0;
}
