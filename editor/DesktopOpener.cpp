#include "editor/DesktopOpener.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace DesktopOpener
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
juce::String findOnPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        if (const auto candidate = juce::File::createFileWithoutCheckingPath (folder).getChildFile (program);
            folder.startsWithChar ('/') && candidate.existsAsFile()
            && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();

    return {};
}
} // namespace

bool open (const juce::String& folderOrAddress)
{
    // xdg-open itself, with the target as its one argument: no shell reads the folder's name,
    // which the user chose and which may hold quotes or "$(...)".
    const auto opener = findOnPath ("xdg-open");

    if (opener.isEmpty())
        return false;

    const juce::CharPointer_UTF8 path = opener.toUTF8(), target = folderOrAddress.toUTF8();
    char* const argv[] = { const_cast<char*> (path.getAddress()), const_cast<char*> (target.getAddress()), nullptr };

    // The opener runs as a grandchild, adopted by the system when its parent ends at once, so
    // it is reaped when it ends however long it runs and nothing here waits for it. After fork
    // only calls that are safe in a threaded program's child.
    const auto child = fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        setsid();

        if (fork() == 0)
        {
            execv (argv[0], argv);
            _exit (127);
        }

        _exit (0);
    }

    int status = 0;

    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
#else
bool open (const juce::String& folderOrAddress)
{
    // The system's own shell call opens a folder or an address as its user expects.
    return juce::Process::openDocument (folderOrAddress, {});
}
#endif
} // namespace DesktopOpener
