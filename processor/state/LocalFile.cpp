/*
 * Checks with stat outside Windows that a path is a regular file before loading all its text,
 * within a size limit.
 */
#include "processor/state/LocalFile.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

bool LocalFile::isRegular (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info {};
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

juce::String LocalFile::readText (const juce::File& file, juce::int64 maxBytes)
{
    // An empty path, anything but a regular file, or one over maxBytes all give an empty string,
    // just as an empty file would.
    if (file.getFullPathName().isEmpty() || ! isRegular (file) || file.getSize() > maxBytes)
        return {};

    return file.loadFileAsString();
}
