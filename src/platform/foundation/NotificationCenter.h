// Named notifications within the process. Observers register for a name and
// an object (or any object) and are removed by their token. Posting runs the
// matching observers on the posting thread, in the order they were added.
// Observers may be added or removed while a post is running, also from inside
// an observer: an observer removed during a post is not called after its
// removal returns, and one added during a post is not called by that post.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Mutex.h"

namespace pellam {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity only
    std::any userInfo;
};

class NotificationCenter {
  public:
    using Token = std::uint64_t;
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // `object` null observes the name from any sender.
    Token addObserver(std::string name, const void* object, Observer observer);
    void removeObserver(Token token);
    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, std::any userInfo = {});

  private:
    struct Entry;
    Mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_ GUARDED_BY(mutex_);
    Token nextToken_ GUARDED_BY(mutex_) = 1;
};

}  // namespace pellam
