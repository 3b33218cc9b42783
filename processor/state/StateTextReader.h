#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads the text of a saved setting (the host's block, a preset, the startup settings file) into
// XML with the framework's parser, after turning away what that parser cannot take safely: text
// nested deeper, or with more attributes or elements, than a setting can hold (its recursion and
// its tree would exhaust the stack or take minutes), and the few forms on which it would loop.
class StateTextReader
{
public:
    // A setting is a root with a few attributes and one child of two attributes per parameter, a
    // few kilobytes; what it carries besides (unknown attributes and children are kept) stays well
    // within these.
    static constexpr int maxBytes = 1024 * 1024;
    static constexpr int maxDepth = 16;
    static constexpr int maxAttributesPerElement = 64;
    static constexpr int maxElements = 4096;

    // The parsed text, or nothing when it is refused or does not parse.
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    // A regular file of at most maxBytes, parsed as above.
    static std::unique_ptr<juce::XmlElement> readFile (const juce::File& file);

    // The framework's host block ("VC2!", the text's length, the text, a zero byte) of at most
    // maxBytes, read as AudioProcessor::getXmlFromBinary reads it, parsed as above.
    static std::unique_ptr<juce::XmlElement> readHostBlock (const void* data, int sizeInBytes);
};
