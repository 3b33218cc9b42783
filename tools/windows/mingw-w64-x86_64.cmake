# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compilers.
#
# QUELLAR_CODECS_PREFIX names the folder of the static codec libraries made by
# tools/windows/build-codecs.sh; libraries, headers and pkg-config files are looked up there and
# in the MinGW-w64 system folder only, never among the build machine's own.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELLAR_MINGW_TRIPLET x86_64-w64-mingw32)

# The win32 thread model has no std::mutex or std::condition_variable, which the framework needs.
set(CMAKE_C_COMPILER   ${QUELLAR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELLAR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${QUELLAR_MINGW_TRIPLET}-windres)
set(CMAKE_AR           ${QUELLAR_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${QUELLAR_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELLAR_CODECS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELLAR_MINGW_TRIPLET})
if(QUELLAR_CODECS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${QUELLAR_CODECS_PREFIX})
endif()

# The framework's package is the build machine's own (its juceaide runs here and its modules are
# sources); the find-root rules below would hide it.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "The framework's CMake package")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} "${QUELLAR_CODECS_PREFIX}/lib/pkgconfig:/usr/${QUELLAR_MINGW_TRIPLET}/lib/pkgconfig")

# The runtime is linked in, so that every program and module imports only Windows' own DLLs.
set(QUELLAR_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${QUELLAR_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QUELLAR_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QUELLAR_STATIC_RUNTIME}")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
