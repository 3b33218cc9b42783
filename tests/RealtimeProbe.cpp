/*
 * Counts, per thread, the heap allocations, frees and mutex locks made while at least one
 * RealtimeProbe exists. Under glibc without sanitizers it replaces malloc, free and the other C
 * allocators, forwarding them to glibc's __libc_ entry points. It also replaces pthread_mutex_lock
 * and trylock, which are looked up through dlsym. Elsewhere it replaces global operator new and
 * delete over std::malloc and std::free, and locks are not counted. Each probe records the
 * counters when it is made and reports the difference, so nested probes each see only their own
 * span.
 */
#include "tests/RealtimeProbe.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
  // Sanitizers intercept malloc themselves, so sanitized builds take the operator new path below.
  #define QUELLAR_SANITIZED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // GCC signals sanitizers through these macros rather than through __has_feature.
 #define QUELLAR_SANITIZED 1
#endif

// With glibc the C allocator itself is replaced, which also catches allocations made inside
// the C++ runtime; elsewhere operator new is.
#if defined(__GLIBC__) && ! defined(QUELLAR_SANITIZED)
 #define QUELLAR_HOOK_LIBC 1
 #include <dlfcn.h>
 #include <pthread.h>
#else
 #define QUELLAR_HOOK_LIBC 0
#endif

namespace
{
// Thread-local, so calls on other threads are not counted against the probing thread; any value
// above zero turns counting on.
thread_local int probesAlive = 0;
// The counters only ever grow and are never reset; probes read differences from their starting
// values.
thread_local long allocationCount = 0;
thread_local long freeCount = 0;
thread_local long lockCount = 0;

inline void noteAllocation() noexcept
{
    if (probesAlive > 0)
        ++allocationCount;
}

inline void noteFree (const void* pointer) noexcept
{
    // Freeing null does nothing and is not counted.
    if (pointer != nullptr && probesAlive > 0)
        ++freeCount;
}
} // namespace

RealtimeProbe::RealtimeProbe()
    : allocationsAtStart (allocationCount), freesAtStart (freeCount), locksAtStart (lockCount)
{
    // A count rather than a flag, so that a probe destroyed inside another does not turn counting
    // off for the outer one.
    ++probesAlive;
}

RealtimeProbe::~RealtimeProbe() { --probesAlive; }

long RealtimeProbe::allocations() const { return allocationCount - allocationsAtStart; }
long RealtimeProbe::frees() const       { return freeCount - freesAtStart; }
long RealtimeProbe::locks() const       { return lockCount - locksAtStart; }
// Locks are intercepted only on the glibc path.
bool RealtimeProbe::canCountLocks()     { return QUELLAR_HOOK_LIBC != 0; }

#if QUELLAR_HOOK_LIBC
extern "C"
{
// glibc's own entry points are called directly, so that the replacements below do not end up
// calling themselves.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void free (void* pointer)
{
    noteFree (pointer);
    __libc_free (pointer);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    // A realloc counts as one allocation and, when given a non-null pointer, also as one free.
    noteAllocation();
    noteFree (pointer);
    return __libc_realloc (pointer, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    // __libc_memalign serves aligned_alloc as well as memalign.
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    // Success when memory came back, or when zero bytes were asked for and null came back.
    return *result != nullptr || size == 0 ? 0 : 12 /* ENOMEM */;
}

using LockFunction = int (*) (pthread_mutex_t*);

static LockFunction realLock (const char* name)
{
    // RTLD_NEXT returns the next definition after this one, the pthread library's real function.
    return reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, name));
}

static LockFunction realMutexLock = realLock ("pthread_mutex_lock");
static LockFunction realMutexTryLock = realLock ("pthread_mutex_trylock");

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (probesAlive > 0)
        ++lockCount;

    // A lock taken before static initialisation has set the pointer looks the function up at call
    // time instead.
    if (realMutexLock == nullptr)
        realMutexLock = realLock ("pthread_mutex_lock");

    return realMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (probesAlive > 0)
        ++lockCount;

    if (realMutexTryLock == nullptr)
        realMutexTryLock = realLock ("pthread_mutex_trylock");

    return realMutexTryLock (mutex);
}
}
#else
void* operator new (std::size_t size)
{
    noteAllocation();

    // A zero-byte request gets one byte, so that new still returns a distinct non-null pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// The array forms forward to the single forms, so each request is counted once.
void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }

// Every delete form counts a non-null free and hands memory back to std::free, matching the
// std::malloc used by new.
void operator delete (void* p) noexcept                          { noteFree (p); std::free (p); }
void operator delete[] (void* p) noexcept                        { noteFree (p); std::free (p); }
void operator delete (void* p, std::size_t) noexcept             { noteFree (p); std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept           { noteFree (p); std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept   { noteFree (p); std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { noteFree (p); std::free (p); }
#endif
