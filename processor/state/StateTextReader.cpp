#include "processor/state/StateTextReader.h"

#include "processor/state/LocalFile.h"

#include <cstring>
#include <iterator>

namespace
{
using juce::CharPointer_ASCII;
using juce::CharacterFunctions;
using juce::juce_wchar;

// Walks the text exactly as juce::XmlDocument parses it (same steps, same stops, same handling of
// errors after which the parser goes on), without building anything, and refuses:
// - an element nested deeper than maxDepth, an element with more than maxAttributesPerElement
//   attributes, more than maxElements elements (text and CDATA blocks included);
// - a document type declaration: its entities would be expanded behind these counts, and may
//   refer to each other without end;
// - an undeclared entity: the parser searches the rest of the text for its end at each one, and
//   parses its name as elements when it starts with "<";
// - a processing instruction inside an element followed by text, where the parser loops forever;
// - a hexadecimal character reference cut off by the end of the text, which the parser reads
//   past.
// The walk stops where the parser would; its own recursion is bounded by maxDepth.
class TextCheck
{
public:
    explicit TextCheck (const juce::String& text) : input (text.getCharPointer()) {}

    bool passes()
    {
        skipNextWhiteSpace();

        if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = CharacterFunctions::find (input, CharPointer_ASCII ("?>"));

            if (headerEnd.isEmpty())
                return false;

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        if (CharacterFunctions::compareUpTo (input, CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return false;

        readNextElement (1);
        return ok;
    }

private:
    using Pointer = juce::String::CharPointerType;

    static bool isIdentifierChar (juce_wchar c)
    {
        static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        return ((int) c < (int) std::size (legalChars) * 32)
                   ? ((legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0)
                   : (CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.');
    }

    static Pointer findEndOfToken (Pointer p)
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    bool refuse()
    {
        ok = false;
        return false;
    }

    juce_wchar readNextChar()
    {
        const auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    // Moves past the next terminator, or marks the text as ended where there is none.
    bool skipPast (const char* terminator)
    {
        const auto at = input.indexOf (CharPointer_ASCII (terminator));

        if (at < 0)
        {
            outOfData = true;
            return false;
        }

        input += at + static_cast<int> (std::strlen (terminator));
        return true;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }

            if (*input != '<')
                return;

            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                input += 4;

                if (! skipPast ("-->"))
                    return;

                continue;
            }

            if (input[1] != '?')
                return;

            input += 2;

            if (! skipPast ("?>"))
                return;
        }
    }

    void readEntity()
    {
        ++input;

        static constexpr const char* namedEntities[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };

        for (const auto* name : namedEntities)
        {
            const auto length = (int) std::strlen (name);

            if (input.compareIgnoreCaseUpTo (CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                return;
            }
        }

        if (*input != '#')
        {
            refuse();
            return;
        }

        ++input;

        if (*input == 'x' || *input == 'X')
        {
            ++input;

            for (int numChars = 0; input[0] != ';'; ++input)
            {
                if (input[0] == 0)
                {
                    refuse();
                    return;
                }

                if (CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                    break;
            }

            ++input;
        }
        else if (input[0] >= '0' && input[0] <= '9')
        {
            for (int numChars = 0;; ++input)
            {
                if (input[0] == 0)
                    return;

                if (input[0] == ';' || ++numChars > 12)
                    break;
            }

            ++input;
        }
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();

        while (! outOfData && ok)
        {
            const auto c = readNextChar();

            if (c == quote)
                break;

            --input;

            if (c == '&')
            {
                readEntity();
                continue;
            }

            for (;;)
            {
                const auto character = *input;

                if (character == quote)
                {
                    ++input;
                    return;
                }

                if (character == '&')
                    break;

                if (character == 0)
                {
                    outOfData = true;
                    break;
                }

                ++input;
            }
        }
    }

    // Whether the parser made an element here.
    bool readNextElement (int depth)
    {
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return false;

        ++input;
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return false;
        }

        if (depth > StateTextReader::maxDepth || ++elements > StateTextReader::maxElements)
            return refuse();

        input = endOfToken;
        int attributes = 0;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                break;
            }

            if (c == '>')
            {
                ++input;
                readChildElements (depth);
                break;
            }

            if (! isIdentifierChar (c))
                break;

            input = findEndOfToken (input);
            skipNextWhiteSpace();

            if (readNextChar() != '=')
                break;

            skipNextWhiteSpace();

            if (*input != '"' && *input != '\'')
                break;

            if (++attributes > StateTextReader::maxAttributesPerElement)
                return refuse();

            readQuotedString();

            if (! ok)
                return false;
        }

        return true;
    }

    void readChildElements (int depth)
    {
        while (ok)
        {
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                return;

            if (*input == '<')
            {
                if (input[1] == '/')
                {
                    const auto closeTag = input.indexOf ((juce_wchar) '>');

                    if (closeTag >= 0)
                        input += closeTag + 1;

                    return;
                }

                if (input[1] == '!' && CharacterFunctions::compareUpTo (input + 2, CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;

                    if (skipPast ("]]>") && ++elements > StateTextReader::maxElements)
                        refuse();
                }
                else if (! readNextElement (depth + 1))
                {
                    return;
                }

                continue;
            }

            // A block of text, which the parser reads from before the white space, up to the next
            // "<" that does not open a comment. When that is where it starts, a processing
            // instruction stands there with text after it: the parser would come back here
            // forever.
            input = preWhitespaceInput;

            if (! readText())
                return;

            if (input == preWhitespaceInput || ++elements > StateTextReader::maxElements)
                refuse();
        }
    }

    // Whether the parser goes on after the block.
    bool readText()
    {
        for (;;)
        {
            const auto c = *input;

            if (c == '<')
            {
                if (! (input[1] == '!' && input[2] == '-' && input[3] == '-'))
                    return true;

                input += 4;

                if (! skipPast ("-->"))
                    return false;

                continue;
            }

            if (c == 0)
            {
                outOfData = true;
                return false;
            }

            if (c == '&')
            {
                readEntity();

                if (! ok)
                    return false;

                continue;
            }

            for (;; ++input)
            {
                const auto next = *input;

                if (next == '<' || next == '&')
                    break;

                if (next == 0)
                {
                    outOfData = true;
                    return false;
                }
            }
        }
    }

    Pointer input;
    bool ok = true;
    bool outOfData = false;
    int elements = 0;
};
} // namespace

// Besides the walk above, a text cut off inside the root's start tag is turned away: the parser
// takes it for a whole, empty root (every complete setting ends with ">").
std::unique_ptr<juce::XmlElement> StateTextReader::parse (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > (size_t) maxBytes || ! text.trimEnd().endsWithChar ('>') || ! TextCheck (text).passes())
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> StateTextReader::readFile (const juce::File& file)
{
    const auto text = LocalFile::readText (file, maxBytes);
    return text.isEmpty() ? nullptr : parse (text);
}

std::unique_ptr<juce::XmlElement> StateTextReader::readHostBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxBytes || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = juce::jmin (sizeInBytes - 8, static_cast<int> (juce::ByteOrder::littleEndianInt (text - 4)));

    // A state is always written as UTF-8; the framework's parser can run past the end of text
    // that is not.
    if (length <= 0 || ! juce::CharPointer_UTF8::isValidString (text, length))
        return {};

    return parse (juce::String::fromUTF8 (text, length));
}
