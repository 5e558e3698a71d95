// Compiled, never run: each PROBE_ case below is a locking mistake that the
// clang build must refuse, and the code outside them is the sound use of
// the same locks, which it must accept. The cases and the diagnostic each
// must give are listed in this folder's CMakeLists.txt.
#include <condition_variable>
#include <map>
#include <string>

#include "platform/dispatch/Mutex.h"

namespace {

class Counter {
  public:
    void bump() {
        pellam::MutexLock lock(mutex);
        bumpLocked();
        changed.notify_all();
    }

    int waitForNonZero() {
        pellam::MutexLock lock(mutex);
        changed.wait(lock.native(), [this]() REQUIRES(mutex) { return value != 0; });
        return value;
    }

    // Steps out of the lock around work that must not hold it.
    int readAroundUnlock() {
        pellam::MutexLock lock(mutex);
        const int before = value;
        lock.unlock();
#ifdef PROBE_READ_AFTER_UNLOCK
        return value;
#endif
        lock.lock();
        return before + value;
    }

#ifdef PROBE_WRITE_WITHOUT_LOCK
    void reset() {
        value = 0;
    }
#endif

#ifdef PROBE_HELPER_WITHOUT_LOCK
    void bumpUnlocked() {
        bumpLocked();
    }
#endif

  private:
    void bumpLocked() REQUIRES(mutex) {
        ++value;
    }

    pellam::Mutex mutex;
    std::condition_variable changed;
    int value GUARDED_BY(mutex) = 0;
};

class Registry {
  public:
    void add(const std::string& key, int v) {
        pellam::WriterLock lock(shared);
        table[key] = v;
        ++generation;
    }

    int find(const std::string& key) {
        pellam::ReaderLock lock(shared);
#ifdef PROBE_WRITE_UNDER_READER_LOCK
        ++generation;
#endif
        auto it = table.find(key);
        return it == table.end() ? generation : it->second;
    }

  private:
    pellam::SharedMutex shared;
    std::map<std::string, int> table GUARDED_BY(shared);
    int generation GUARDED_BY(shared) = 0;
};

}  // namespace

int probe() {
    Counter counter;
    counter.bump();
    Registry registry;
    registry.add("a", 1);
    return counter.waitForNonZero() + counter.readAroundUnlock() + registry.find("a");
}
