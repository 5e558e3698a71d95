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

// Does `work(i)` for each i below `count`, each on a thread of its own (the
// caller's for the first, the others from the global queue), and returns
// when all are done: for a few long pieces of work.
template <typename Work>
void applyEach(std::size_t count, const Work& work) {
    Group group;
    for (std::size_t i = 1; i < count; ++i) group.async(Queue::global(), [&work, i] { work(i); });
    if (count > 0) work(0);
    group.wait();
}

// Sorts [first, last) into the order std::sort gives for a `less` that
// orders every item (no two equal), on up to `threads` threads at a time (the
// caller's among them): a share of the items each, then the sorted shares
// merged in pairs. Fewer than two shares of `perShare` items are sorted by
// the caller.
template <typename RandomIt, typename Less>
void sort(RandomIt first, RandomIt last, Less less, std::size_t threads, std::size_t perShare = 2048) {
    const auto count = static_cast<std::size_t>(last - first);
    const std::size_t shares = std::min(threads, count / std::max<std::size_t>(perShare, 1));
    if (shares <= 1) {
        std::sort(first, last, less);
        return;
    }
    const auto at = [&](std::size_t share) {
        return first + static_cast<std::ptrdiff_t>(count * std::min(share, shares) / shares);
    };
    applyEach(shares, [&](std::size_t s) { std::sort(at(s), at(s + 1), less); });
    for (std::size_t width = 1; width < shares; width *= 2)
        applyEach((shares + 2 * width - 1) / (2 * width), [&](std::size_t pair) {
            const std::size_t s = pair * 2 * width;
            if (s + width < shares) std::inplace_merge(at(s), at(s + width), at(s + 2 * width), less);
        });
}

}  // namespace pellam::dispatch
