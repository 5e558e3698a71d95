/*
 * Delivers notifications synchronously, on the posting thread, to observers matched by name and
 * object. mutex_ guards the list of entries, while each entry's callMutex guards the record of
 * threads inside its observer. post copies the matching entries, then enters and leaves each one
 * in turn; removeObserver takes the entry off the list, marks it and waits for other threads'
 * calls to leave. Shared ownership keeps an entry alive for a post that still holds it.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace pellam {

struct NotificationCenter::Entry {
    Token token;
    std::string name;
    const void* object;
    Observer observer;
    std::atomic<bool> removed{false};
    // Threads currently inside this observer; removal waits for the others
    // so that nothing runs an observer after removeObserver returned.
    Mutex callMutex;
    std::vector<std::thread::id> callers GUARDED_BY(callMutex);
    // Signalled each time a call leaves, for a removal waiting on it.
    std::condition_variable callLeft;
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never deleted, so code running during static destruction can still use the center.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          Observer observer) {
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->observer = std::move(observer);
    MutexLock lock(mutex_);
    entry->token = nextToken_++;
    entries_.push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::shared_ptr<Entry> entry;
    {
        MutexLock lock(mutex_);
        auto it =
            std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->token == token; });
        if (it == entries_.end()) return;
        entry = *it;
        entries_.erase(it);
    }
    // Set before callMutex is taken: a post that locks it later sees the mark and skips the
    // observer, and one that locked it earlier is already in callers and is waited for.
    entry->removed = true;
    // Wait for calls on other threads to finish; a call on this thread (an
    // observer removing itself) is allowed to go on.
    const auto self = std::this_thread::get_id();
    Entry& e = *entry;
    MutexLock lock(e.callMutex);
    e.callLeft.wait(lock.native(), [&]() REQUIRES(e.callMutex) {
        return std::all_of(e.callers.begin(), e.callers.end(), [&](auto id) { return id == self; });
    });
}

void NotificationCenter::post(const Notification& notification) {
    // Observers run from this copy with mutex_ released, so they may add, remove or post
    // themselves. One added meanwhile is not called for this notification.
    std::vector<std::shared_ptr<Entry>> matching;
    {
        MutexLock lock(mutex_);
        for (const auto& e : entries_) {
            if (e->name == notification.name && (e->object == nullptr || e->object == notification.object)) {
                matching.push_back(e);
            }
        }
    }
    const auto self = std::this_thread::get_id();
    for (const auto& e : matching) {
        {
            MutexLock lock(e->callMutex);
            if (e->removed) continue;
            e->callers.push_back(self);
        }
        // A destructor does the leaving, so that an observer that throws does not leave a removal
        // waiting forever.
        struct Leave {
            Entry& e;
            std::thread::id self;
            ~Leave() {
                MutexLock lock(e.callMutex);
                // Erases a single occurrence: an observer that posts its own notification again
                // has its thread listed twice, and the outer call is still running.
                e.callers.erase(std::find(e.callers.begin(), e.callers.end(), self));
                e.callLeft.notify_all();
            }
        } leave{*e, self};
        e->observer(notification);
    }
}

void NotificationCenter::post(std::string name, const void* object, std::any userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

}  // namespace pellam
