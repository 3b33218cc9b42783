#pragma once

#include <cstdlib>

#include "tests/PosixEnvironment.h"

// Headless unless the caller gives a display: without DISPLAY the framework would open ":0",
// where another process's virtual display may come and go in the middle of a test.
inline void stayHeadlessUnlessGivenADisplay()
{
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":65000", 1);
}
