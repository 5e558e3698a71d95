// A mutex that clang's thread-safety analysis understands. Members a mutex
// guards say so with GUARDED_BY(mutex_), functions that expect the caller to
// hold it say REQUIRES(mutex_), and the clang tree builds with
// -Wthread-safety, so touching guarded state without the lock fails the
// build instead of waiting for a race to show up. Other compilers see plain
// std::mutex and no attributes.
#pragma once

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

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
#define REQUIRES_SHARED(...) PELLAM_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) PELLAM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) PELLAM_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) PELLAM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) PELLAM_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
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

// For state that many threads read at once and that rarely changes (a
// registry filled at start-up, say): readers share the mutex, a writer has
// it alone.
class CAPABILITY("shared mutex") SharedMutex {
  public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { m_.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { m_.unlock_shared(); }

  private:
    std::shared_mutex m_;
};

// Holds a SharedMutex alone for its scope.
class SCOPED_CAPABILITY WriterLock {
  public:
    explicit WriterLock(SharedMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~WriterLock() RELEASE() { mutex_.unlock(); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

  private:
    SharedMutex& mutex_;
};

// Holds a SharedMutex, shared with other readers, for its scope.
class SCOPED_CAPABILITY ReaderLock {
  public:
    explicit ReaderLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : mutex_(mutex) { mutex_.lock_shared(); }
    ~ReaderLock() RELEASE() { mutex_.unlock_shared(); }
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;

  private:
    SharedMutex& mutex_;
};

}  // namespace pellam
