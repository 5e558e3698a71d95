// Work on many items at once: a loop whose items are shared among a few
// threads of the global queue.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>

#include "platform/dispatch/Dispatch.h"

namespace pellam::dispatch {

// How many threads a loop of many short items is worth sharing among: the
// processors, up to eight (more only add threads to start and wait for).
inline std::size_t applyThreads() {
    return std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
}

// Does `work(i)` for each i below `count` on up to `threads` threads (the
// caller's among them, the others from the global queue) and returns when
// every item is done. Fewer threads are used when there are fewer than
// `perThread` items for each. Items are taken a few at a time, in turn, so
// that a thread slowed by other work on the machine holds the others back by
// a few items at most.
template <typename Work>
void apply(std::size_t count, std::size_t threads, const Work& work, std::size_t perThread = 256) {
    constexpr std::size_t kItemsPerTurn = 16;
    threads = std::min(threads, (count + perThread - 1) / std::max<std::size_t>(perThread, 1));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto share = [&] {
        for (std::size_t from; (from = next.fetch_add(kItemsPerTurn)) < count;)
            for (std::size_t i = from, to = std::min(from + kItemsPerTurn, count); i < to; ++i) work(i);
    };
    Group group;
    for (std::size_t t = 1; t < threads; ++t) group.async(Queue::global(), share);
    share();
    group.wait();
}

}  // namespace pellam::dispatch
