// A mutex that clang's thread-safety analysis understands. Members a mutex
// guards say so with GUARDED_BY(mutex_), functions that expect the caller to
// hold it say REQUIRES(mutex_), and the clang tree builds with
// -Wthread-safety, so touching guarded state without the lock fails the
// build instead of waiting for a race to show up. Other compilers see plain
// std::mutex and no attributes.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define PELLAM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PELLAM_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) PELLAM_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY PELLAM_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) PELLAM_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) PELLAM_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) PELLAM_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) PELLAM_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) PELLAM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) PELLAM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PELLAM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) PELLAM_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) PELLAM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) PELLAM_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS PELLAM_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace pellam {

class CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }

  private:
    friend class MutexLock;
    std::mutex m_;
};

// Holds a Mutex for its scope; `unlock` and `lock` let a scope step out of
// the lock for a while (around a callback, say). A condition variable waits
// on `native()`; the analysis treats the mutex as held across the wait,
// which it is again when the wait returns. A wait's predicate is a lambda of
// its own to the analysis: declare it `[&]() REQUIRES(mutex_) { ... }`.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.m_) {}
    ~MutexLock() RELEASE() = default;
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() { lock_.lock(); }
    void unlock() RELEASE() { lock_.unlock(); }

    std::unique_lock<std::mutex>& native() { return lock_; }

  private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace pellam
