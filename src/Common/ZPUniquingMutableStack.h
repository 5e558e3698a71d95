// A stack that holds each element once: pushing an element that is already
// there moves it to the top. The message list keeps the order of visited
// items in it. Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace pellam {

template <typename T>
class ZPUniquingMutableStack {
  public:
    ZPUniquingMutableStack() = default;
    explicit ZPUniquingMutableStack(std::size_t capacity) { set_.reserve(capacity); }

    static ZPUniquingMutableStack uniquingMutableStack() { return {}; }
    static ZPUniquingMutableStack uniquingMutableStackWithCapacity(std::size_t capacity) {
        return ZPUniquingMutableStack(capacity);
    }

    void push(T object) {
        // Elements are found by equality, as the visited items are values.
        auto it = std::find(set_.begin(), set_.end(), object);
        if (it != set_.end()) set_.erase(it);
        set_.push_back(std::move(object));
    }

    std::optional<T> peek() const {
        if (set_.empty()) return std::nullopt;
        return set_.back();
    }

    std::optional<T> pop() {
        if (set_.empty()) return std::nullopt;
        T top = std::move(set_.back());
        set_.pop_back();
        return top;
    }

    std::size_t count() const { return set_.size(); }
    void removeAllObjects() { set_.clear(); }

  private:
    std::vector<T> set_;  // the last element is the top
};

}  // namespace pellam
