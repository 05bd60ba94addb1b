#pragma once

// Hand-offs between threads through Qt (a queued call, a thread pool's start and its wait for
// the pool to drain) order the two sides by Qt's own locks, which ThreadSanitizer does not see
// (Qt is not built with it). A Release of a place by the sending side, once what it hands over is
// whole (a closure built, an event made), and an Acquire of it by the other before it reads any of
// it tell it of that order; outside a ThreadSanitizer build they do nothing.
#if defined(__SANITIZE_THREAD__)
#define LUMO_THREAD_SANITIZER 1
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace lumo::platform {

class HandOff final {
public:
#ifdef LUMO_THREAD_SANITIZER
    // A place is the thing handed over (an event), or one fixed place that many senders release
    // and each receiver acquires (a pool's queue).
    static void Release(void* place) { __tsan_release(place); }
    static void Acquire(void* place) { __tsan_acquire(place); }
    // Between two works on a thread of a Qt pool, Qt keeps its own lists of threads and queued
    // work under its own locks: not the program's memory, and not checked. Ended as the thread's
    // next work begins (its own accesses are checked again then).
    static void QtBookkeepingBegins()
    {
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    }
    static void QtBookkeepingEnds()
    {
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    }
#else
    static void Release(void*) {}
    static void Acquire(void*) {}
    static void QtBookkeepingBegins() {}
    static void QtBookkeepingEnds() {}
#endif
};

} // namespace lumo::platform
