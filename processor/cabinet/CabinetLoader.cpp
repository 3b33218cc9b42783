#include "processor/cabinet/CabinetLoader.h"

#include "processor/cabinet/ImpulseResponseFile.h"
#include "resources/EmbeddedResources.h"

#include <iterator>

namespace
{
struct BuiltInResponse
{
    const char* data;
    int size;
};

// The built-in cabinets' responses, in the order of the cabinet list.
const BuiltInResponse builtInResponses[] = {
    { EmbeddedData::VK_4x12_Modern_wav, EmbeddedData::VK_4x12_Modern_wavSize },
    { EmbeddedData::VK_4x12_Modern_Dark_wav, EmbeddedData::VK_4x12_Modern_Dark_wavSize },
    { EmbeddedData::VK_4x12_Heavy_wav, EmbeddedData::VK_4x12_Heavy_wavSize },
    { EmbeddedData::VK_4x12_Vintage_wav, EmbeddedData::VK_4x12_Vintage_wavSize },
    { EmbeddedData::VK_4x12_British_wav, EmbeddedData::VK_4x12_British_wavSize },
    { EmbeddedData::VK_2x12_Open_wav, EmbeddedData::VK_2x12_Open_wavSize },
    { EmbeddedData::VK_1x12_Combo_wav, EmbeddedData::VK_1x12_Combo_wavSize },
    { EmbeddedData::VK_2x12_Crystal_wav, EmbeddedData::VK_2x12_Crystal_wavSize },
    { EmbeddedData::VK_4x12_Oversized_wav, EmbeddedData::VK_4x12_Oversized_wavSize },
    { EmbeddedData::VK_4x12_80s_Rock_wav, EmbeddedData::VK_4x12_80s_Rock_wavSize },
    { EmbeddedData::VK_4x12_80s_Brown_wav, EmbeddedData::VK_4x12_80s_Brown_wavSize },
};

static_assert (std::size (builtInResponses) == CabinetLoader::externalIndex);
} // namespace

CabinetLoader::CabinetLoader (CabinetConvolver& convolverToFeed)
    : convolver (convolverToFeed)
{
}

CabinetLoader::~CabinetLoader() = default;

//==============================================================================
void CabinetLoader::publish (Response&& response)
{
    convolver.setResponse (std::make_shared<const Response> (std::move (response)));
}

//==============================================================================
void CabinetLoader::preload (int index)
{
    const auto& builtIn = builtInResponses[index >= 0 && index < externalIndex ? index : 0];
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (builtIn.data, static_cast<size_t> (builtIn.size), false), true));

    Response response;
    [[maybe_unused]] const auto verdict = ImpulseResponseFile::read (reader.get(), response.samples, response.sampleRate);
    jassert (verdict == ImpulseResponseFile::Verdict::usable);
    publish (std::move (response));
}

void CabinetLoader::update (int index)
{
    const auto file = getPath();

    // juce::File compares as the platform does: exactly on Linux, ignoring case on Windows.
    const auto pathChanged = index == externalIndex && file != loadedPath;

    if (index == loadedIndex.load() && ! pathChanged)
        return;

    // A restored state is a new attempt: a file refused before is read, and refused, again.
    const auto restored = pathRestored.exchange (false);

    if (restored)
        rejectedPath = juce::File();

    auto loaded = true;

    if (index < externalIndex)
    {
        preload (index);
        refusal.message = {};
    }
    else
    {
        loaded = loadExternal (file, restored);

        // A path that failed is forgotten, so the file loads once it becomes usable there.
        loadedPath = loaded ? file : juce::File();
    }

    ready.store (loaded);
    loadedIndex = index;
}

bool CabinetLoader::loadExternal (const juce::File& file, bool restored)
{
    if (pathIsRelative.load())
    {
        refuse (ImpulseResponseFile::describe (ImpulseResponseFile::Verdict::unreadable, file), restored);
        return false;
    }

    const auto modified = file.getLastModificationTime();
    const auto size = file.getSize();

    if (file == rejectedPath && modified == rejectedModified && size == rejectedSize)
        return false;

    Response response;
    const auto verdict = ImpulseResponseFile::read (file, response.samples, response.sampleRate);

    if (verdict != ImpulseResponseFile::Verdict::usable)
    {
        rejectedPath = file;
        rejectedModified = modified;
        rejectedSize = size;
        refuse (ImpulseResponseFile::describe (verdict, file), true);
        return false;
    }

    rejectedPath = juce::File();
    refusal.message = {};
    publish (std::move (response));
    return true;
}

bool CabinetLoader::choose (const juce::File& file)
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    const auto verdict = ImpulseResponseFile::read (file, samples, sampleRate);

    if (verdict != ImpulseResponseFile::Verdict::usable)
    {
        refuse (ImpulseResponseFile::describe (verdict, file), true);
        return false;
    }

    setPath (file);
    pathIsRelative = false;
    rejectedPath = juce::File();

    // Loaded at the next update, also when the same file is chosen again (it may have been
    // edited since).
    loadedIndex = -1;
    return true;
}

void CabinetLoader::refuse (const juce::String& message, bool evenIfRepeated)
{
    // A refusal that stands is not news at every tick; a file read and refused again is.
    if (evenIfRepeated || message != refusal.message)
    {
        refusal.message = message;
        ++refusal.serial;
    }
}

CabinetLoader::Refusal CabinetLoader::getRefusal() const
{
    return refusal;
}

juce::String CabinetLoader::getFileName() const
{
    // Only a file that loaded has a name to show; a missing or unusable one gets the hint.
    const auto file = getPath();
    return file.existsAsFile() && file == loadedPath ? file.getFileName() : juce::String();
}

//==============================================================================
void CabinetLoader::restorePath (const juce::String& pathText)
{
    pathIsRelative = pathText.isNotEmpty() && ! juce::File::isAbsolutePath (pathText);
    // Against the working folder, as the File constructor would, without its assertion on the
    // relative or foreign-platform paths a state may carry.
    setPath (pathText.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (pathText) : juce::File());
    pathRestored = true;
    loadedIndex = -1;
}

void CabinetLoader::forget()
{
    setPath ({});
    pathIsRelative = false;
    loadedIndex = -1;
}

juce::File CabinetLoader::getPath() const
{
    const juce::ScopedLock lock (pathLock);
    return path;
}

void CabinetLoader::setPath (const juce::File& file)
{
    const juce::ScopedLock lock (pathLock);
    path = file;
}
