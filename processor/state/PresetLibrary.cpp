#include "processor/state/PresetLibrary.h"

#include "processor/state/StateTextReader.h"
#include "resources/EmbeddedResources.h"

#include <algorithm>

PresetLibrary::PresetLibrary (juce::Array<PresetEntry>& presetList, int& selection, Setting settingAccess)
    : presets (presetList), currentPresetIndex (selection), setting (std::move (settingAccess))
{
}

//==============================================================================
// Preset list

juce::File PresetLibrary::getUserPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Quellar")
        .getChildFile ("Presets");
}

void PresetLibrary::rescanPresets()
{
    presets.clear();

    const auto inNaturalOrder = [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; };

    juce::Array<PresetEntry> factory;

    for (int i = 0; i < numEmbeddedResources; ++i)
    {
        const auto fileName = juce::String::fromUTF8 (embeddedResourceFilenames[i]);

        if (fileName.endsWithIgnoreCase (".vkpreset") || fileName.endsWithIgnoreCase (".qvlpreset"))
            factory.add ({ fileName.upToLastOccurrenceOf (".", false, false), true, {}, i });
    }

    std::sort (factory.begin(), factory.end(),
               [&] (const PresetEntry& a, const PresetEntry& b) { return inNaturalOrder (a.name, b.name); });

    for (auto entry : factory)
    {
        const auto number = entry.name.initialSectionContainingOnly ("0123456789");

        if (number.isNotEmpty() && number.length() < entry.name.length())
            entry.name = entry.name.substring (number.length()).trim();

        presets.add (entry);
    }

    auto files = getUserPresetFolder().findChildFiles (juce::File::findFiles, false, "*.qvlpreset;*.vkpreset");

    std::sort (files.begin(), files.end(), [&] (const juce::File& a, const juce::File& b)
               { return inNaturalOrder (a.getFileNameWithoutExtension(), b.getFileNameWithoutExtension()); });

    for (const auto& file : files)
        presets.add ({ file.getFileNameWithoutExtension(), false, file, -1 });
}

bool PresetLibrary::loadPreset (int index)
{
    if (! juce::isPositiveAndBelow (index, presets.size()))
        return false;

    const auto entry = presets.getReference (index);
    std::unique_ptr<juce::XmlElement> xml;

    if (entry.isFactory)
    {
        if (! juce::isPositiveAndBelow (entry.resourceIndex, numEmbeddedResources))
            return false;

        int size = 0;

        if (const auto* data = findEmbeddedResource (embeddedResourceNames[entry.resourceIndex], size))
            xml = parseStateText (juce::String::fromUTF8 (data, size));
    }
    else
    {
        xml = readStateFile (entry.filePath);
    }

    if (xml == nullptr || ! setting.applyPresetXml (*xml))
        return false;

    currentPresetIndex = index;
    return true;
}

juce::File PresetLibrary::getUserPresetFile (const juce::String& name)
{
    const auto legalName = juce::File::createLegalFileName (name.trim());

    if (legalName.isEmpty())
        return {};

    // getChildFile would read a leading "~" as a home folder and write the preset elsewhere.
    return juce::File (getUserPresetFolder().getFullPathName() + juce::File::getSeparatorString() + legalName + ".qvlpreset");
}

bool PresetLibrary::savePreset (const juce::String& name)
{
    const auto target = getUserPresetFile (name);
    const auto folder = getUserPresetFolder();

    // A leading dot would hide the file, and the list would not show the preset.
    if (target == juce::File() || target.getFileName().startsWithChar ('.'))
        return false;

    folder.createDirectory();

    if (target.getParentDirectory() != folder || ! writeStateFile (target))
        return false;

    rescanPresets();

    // The entry of exactly this file: where names are case-sensitive, "Riff" and "riff" are two
    // presets, and a ".vkpreset" may carry the same name.
    currentPresetIndex = -1;

    for (int i = 0; i < presets.size(); ++i)
        if (! presets.getReference (i).isFactory && presets.getReference (i).filePath == target)
            currentPresetIndex = i;

    return true;
}

bool PresetLibrary::deleteUserPreset (int index)
{
    if (! juce::isPositiveAndBelow (index, presets.size()) || presets.getReference (index).isFactory)
        return false;

    // A file that stays is still listed and still current: nothing changes on failure.
    if (! presets.getReference (index).filePath.deleteFile())
        return false;

    rescanPresets();
    currentPresetIndex = -1;
    return true;
}

int PresetLibrary::findUserPreset (const juce::String& name) const
{
    for (int i = 0; i < presets.size(); ++i)
        if (! presets.getReference (i).isFactory && presets.getReference (i).name.equalsIgnoreCase (name))
            return i;

    return -1;
}

//==============================================================================
// Startup settings

juce::File PresetLibrary::getStartupSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quellar")
        .getChildFile ("Startup settings.xml");
}

void PresetLibrary::applyStartupSettings()
{
    if (auto xml = readStateFile (getStartupSettingsFile()))
        setting.applyStateXml (*xml);
}

bool PresetLibrary::saveAsStartup()
{
    const auto file = getStartupSettingsFile();
    file.getParentDirectory().createDirectory();
    return writeStateFile (file);
}

void PresetLibrary::resetToFactory()
{
    getStartupSettingsFile().deleteFile();
    currentPresetIndex = -1;
}

//==============================================================================
// State files

std::unique_ptr<juce::XmlElement> PresetLibrary::parseStateText (const juce::String& text)
{
    return StateTextReader::parse (text);
}

std::unique_ptr<juce::XmlElement> PresetLibrary::readStateFile (const juce::File& file)
{
    return StateTextReader::readFile (file);
}

// The file form goes to a hidden temporary file beside the target, which then replaces the target
// in one move: a crash or a full disk never leaves a half-written file nor loses the previous one.
// XmlElement::writeTo (File) moves a temporary file into place too, but names it like the target,
// so one left behind would be listed as a preset.
bool PresetLibrary::writeStateFile (const juce::File& target)
{
    const auto xml = setting.createStateXml();

    if (xml == nullptr)
        return false;

    const auto randomPart = juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    const juce::TemporaryFile temporary (target, target.getParentDirectory()
                                                     .getNonexistentChildFile (".saving-" + randomPart, ".tmp", false));
    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        xml->writeTo (out);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
