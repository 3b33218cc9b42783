#include "editor/DesktopOpener.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <cstdlib>
 #include <cstring>
 #include <csignal>
 #include <dirent.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace DesktopOpener
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
using FailureCallback = std::function<void (const juce::String&)>;

juce::String findOnPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        if (const auto candidate = juce::File::createFileWithoutCheckingPath (folder).getChildFile (program);
            folder.startsWithChar ('/') && candidate.existsAsFile()
            && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();

    return {};
}

// The opener may run as long as what it starts (some wait for the browser to close), so the
// message thread looks in on it now and then rather than waiting for it.
void reapWhenEnded (pid_t child, FailureCallback whenFailed)
{
    juce::Timer::callAfterDelay (100, [child, whenFailed = std::move (whenFailed)]() mutable
    {
        int status = 0;
        const auto result = waitpid (child, &status, WNOHANG);

        if (result == 0 || (result < 0 && errno == EINTR))
        {
            reapWhenEnded (child, std::move (whenFailed));
            return;
        }

        // No such child: a host that ignores SIGCHLD has it reaped by the system, result unknown.
        if (result < 0 || (WIFEXITED (status) && WEXITSTATUS (status) == 0))
            return;

        whenFailed (WIFEXITED (status) ? "xdg-open ended with error " + juce::String (WEXITSTATUS (status))
                                       : "xdg-open was stopped by signal " + juce::String (WTERMSIG (status)));
    });
}

// posix_spawn rather than fork: no copy of the host's memory map, none of its fork handlers,
// and the program starts as from the desktop, not with what the host's thread had set up.
int spawn (char* const argv[], pid_t& child)
{
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init (&attributes);
    posix_spawn_file_actions_init (&actions);

    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
   #ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
   #endif
    posix_spawnattr_setflags (&attributes, flags);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);

    // Only the standard streams go along: a host opens files without close-on-exec.
   #if defined (__GLIBC__) && __GLIBC_PREREQ (2, 34)
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);
   #else
    if (auto* folder = opendir ("/proc/self/fd"))
    {
        while (auto* entry = readdir (folder))
            if (const auto fd = atoi (entry->d_name); fd > 2 && fd != dirfd (folder))
                posix_spawn_file_actions_addclose (&actions, fd);

        closedir (folder);
    }
   #endif

    const auto error = posix_spawn (&child, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    return error;
}
} // namespace

void open (const juce::String& folderOrAddress, FailureCallback whenFailed)
{
    // xdg-open itself, with the target as its one argument: no shell reads the folder's name,
    // which the user chose and which may hold quotes or "$(...)".
    const auto opener = findOnPath ("xdg-open");

    if (opener.isEmpty())
    {
        whenFailed ("xdg-open was not found (it comes with xdg-utils)");
        return;
    }

    const juce::CharPointer_UTF8 path = opener.toUTF8(), target = folderOrAddress.toUTF8();
    char* const argv[] = { const_cast<char*> (path.getAddress()), const_cast<char*> (target.getAddress()), nullptr };
    pid_t child = 0;

    if (const auto error = spawn (argv, child); error != 0)
    {
        whenFailed ("xdg-open could not start (" + juce::String (strerror (error)) + ")");
        return;
    }

    reapWhenEnded (child, std::move (whenFailed));
}
#else
void open (const juce::String& folderOrAddress, std::function<void (const juce::String&)> whenFailed)
{
    // The system's own shell call opens a folder or an address as its user expects.
    if (! juce::Process::openDocument (folderOrAddress, {}))
        whenFailed ("the system could not open it");
}
#endif
} // namespace DesktopOpener
