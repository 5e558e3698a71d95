// A set whose members lapse a given number of seconds after they were added,
// built on the time-sensitive dictionary (same lazy expiry, same clock, same
// single-queue use).
//
// Members are compared as the element type compares: values (strings,
// numbers, ids) by equality; objects without value semantics are added by
// pointer, so only the same instance matches and the set keeps nothing alive.
#pragma once

#include <cstddef>
#include <functional>
#include <variant>

#include "Common/ZPTimeSensitiveMutableDictionary.h"

namespace pellam {

template <typename T, typename Hash = std::hash<T>, typename KeyEqual = std::equal_to<T>>
class ZPTimeSensitiveMutableSet {
  public:
    ZPTimeSensitiveMutableSet() = default;
    explicit ZPTimeSensitiveMutableSet(std::size_t capacity) : dictionary_(capacity) {}

    static ZPTimeSensitiveMutableSet timeSensitiveSet() { return {}; }
    static ZPTimeSensitiveMutableSet timeSensitiveSetWithCapacity(std::size_t capacity) {
        return ZPTimeSensitiveMutableSet(capacity);
    }

    // Zero seconds adds nothing.
    void addObject(const T& object, unsigned secondsToLive) {
        dictionary_.setObject(std::monostate{}, object, secondsToLive);
    }
    bool containsObject(const T& object) { return dictionary_.objectForKey(object).has_value(); }
    void removeObject(const T& object) { dictionary_.removeObjectForKey(object); }

  private:
    ZPTimeSensitiveMutableDictionary<T, std::monostate, Hash, KeyEqual> dictionary_;
};

}  // namespace pellam
