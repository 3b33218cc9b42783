#pragma once

#include <cstdlib>

// setenv and unsetenv for the Windows build of the test helpers (the host check runs under Wine):
// Windows' C runtime has _putenv_s instead, where an empty value removes the variable. There the
// test home changes nothing the framework looks at; each Wine check has a fresh prefix instead.
#if defined(_WIN32)
inline int setenv (const char* name, const char* value, int overwrite)
{
    if (! overwrite && std::getenv (name) != nullptr)
        return 0;

    return _putenv_s (name, value);
}

inline int unsetenv (const char* name)
{
    return _putenv_s (name, "");
}
#endif
