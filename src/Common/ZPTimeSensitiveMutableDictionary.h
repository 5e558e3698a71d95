// A dictionary whose entries lapse a given number of seconds after they were
// set. Nothing runs in the background: an entry that has lapsed is dropped
// when it is looked up. Not thread-safe; each instance belongs to one queue.
//
// Time comes from the dispatch clock, so tests advance a virtual clock
// instead of waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/dispatch/Dispatch.h"

namespace pellam {

template <typename Key, typename Value, typename Hash = std::hash<Key>,
          typename KeyEqual = std::equal_to<Key>>
class ZPTimeSensitiveMutableDictionary {
  public:
    ZPTimeSensitiveMutableDictionary() = default;
    explicit ZPTimeSensitiveMutableDictionary(std::size_t capacity) { dictionary_.reserve(capacity); }

    static ZPTimeSensitiveMutableDictionary timeSensitiveDictionary() { return {}; }
    static ZPTimeSensitiveMutableDictionary timeSensitiveDictionaryWithCapacity(std::size_t capacity) {
        return ZPTimeSensitiveMutableDictionary(capacity);
    }

    // Stores the value until `secondsToLive` from now, replacing any entry of
    // the key. Zero seconds stores nothing and leaves an existing entry as it
    // was.
    void setObject(Value value, const Key& key, unsigned secondsToLive) {
        if (secondsToLive == 0) return;
        const auto expiry = dispatch::Clock::now() + std::chrono::seconds(secondsToLive);
        dictionary_.insert_or_assign(key, Entry{std::move(value), expiry});
    }

    // The value while its entry lives (up to and including its expiry), else
    // nothing; a lapsed entry is removed on the way.
    std::optional<Value> objectForKey(const Key& key) {
        auto it = dictionary_.find(key);
        if (it == dictionary_.end()) return std::nullopt;
        if (it->second.expiry < dispatch::Clock::now()) {
            dictionary_.erase(it);
            return std::nullopt;
        }
        return it->second.value;
    }

    void removeObjectForKey(const Key& key) { dictionary_.erase(key); }

  private:
    struct Entry {
        Value value;
        dispatch::TimePoint expiry;
    };
    std::unordered_map<Key, Entry, Hash, KeyEqual> dictionary_;
};

}  // namespace pellam
