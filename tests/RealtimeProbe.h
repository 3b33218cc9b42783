#pragma once

// Counts heap allocations, releases of heap memory and mutex locks made by the current thread while a probe is alive.
// The test binary replaces the global allocation functions (and, with glibc, malloc and
// pthread_mutex_lock) to feed it; see RealtimeProbe.cpp.
class RealtimeProbe
{
public:
    RealtimeProbe();
    ~RealtimeProbe();

    long allocations() const;
    long frees() const;
    long locks() const;

    // False where the platform's lock calls cannot be intercepted.
    static bool canCountLocks();

private:
    long allocationsAtStart, freesAtStart, locksAtStart;
};
