// Work queues for the whole process: serial and concurrent queues with labels,
// barriers, the main queue bound to the main thread's loop, global queues by
// priority, groups, semaphores, timers and a clock that tests can drive.
//
// Every queue runs its blocks on one elastic thread pool. The engine makes
// synchronous HTTP calls and waits on semaphores from pool threads, so the pool
// starts a new worker whenever work is waiting and no worker is idle (up to a
// generous cap) and lets workers go after they have been idle a while.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/dispatch/Mutex.h"

namespace pellam::dispatch {

using Block = std::function<void()>;
using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

enum class Priority { High, Default, Low, Background };

class Queue;
using QueuePtr = std::shared_ptr<Queue>;

class Queue : public std::enable_shared_from_this<Queue> {
  public:
    enum class Kind { Serial, Concurrent, Main, Global };

    static QueuePtr createSerial(std::string label);
    static QueuePtr createConcurrent(std::string label);
    // The queue served by the main thread's loop.
    static QueuePtr main();
    // The shared concurrent queues; barriers on them behave like async, as the
    // work on them belongs to nobody in particular.
    static QueuePtr global(Priority priority = Priority::Default);

    // The queue whose block runs on this thread (the innermost one when a
    // `sync` ran a block inline), or null on a thread no queue owns.
    static Queue* current();

    virtual ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    // True while this thread runs a block of this queue, also inside a nested
    // `sync` onto another queue.
    bool isCurrent() const;

    void async(Block block);
    // Runs the block and returns when it has finished. Calling it from a
    // block that already runs on this queue runs the block at once instead of
    // deadlocking.
    void sync(const Block& block);
    // Waits for everything queued before it, runs alone, and holds back
    // everything queued after it until it has finished.
    void barrierAsync(Block block);
    void barrierSync(const Block& block);
    // Queues the block after `delay` on the dispatch clock.
    void after(Duration delay, Block block);

  protected:
    Queue(std::string label, Kind kind);

  private:
    friend class QueueImpl;
    friend class MainQueueImpl;
    virtual void enqueue(Block block, bool barrier) = 0;

    std::string label_;
    Kind kind_;
};

// ---- the main thread and its loop ---------------------------------------

// Makes the calling thread the main thread: the main queue's blocks run on it
// when its loop runs. Done once at start, by the application or a test main.
void bindMainThread();
bool isMainThread();

// What the main queue needs of an event loop: to be woken when a block is
// queued. The application plugs in the Qt loop; tests and tools use PlainLoop.
class MainLoopDriver {
  public:
    virtual ~MainLoopDriver() = default;
    // Called from any thread after a block was queued on the main queue.
    virtual void wakeUp() = 0;
};
void setMainLoopDriver(MainLoopDriver* driver);  // null restores the plain loop

// Runs the main queue's pending blocks on the calling (main) thread; blocks
// queued while draining run in the same call. Returns how many ran.
std::size_t drainMainQueue();

// The plain loop: run the main queue until a condition holds.
namespace PlainLoop {
// Runs main-queue blocks until `done` returns true or `timeout` passes (real
// time). Returns the last value of `done`.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Runs every block that is waiting now (and those they queue).
std::size_t drain();
}  // namespace PlainLoop

// ---- the clock ----------------------------------------------------------

// `after`, timers and every time-limited structure read this clock. By default
// it is the steady clock; tests switch to a virtual clock and advance it.
namespace Clock {
TimePoint now();
// Switches to a virtual clock that starts at the current time and only moves
// when advanced.
void useVirtual();
void useReal();
bool isVirtual();
// Moves the virtual clock forward and queues every `after` block that has
// come due. Does nothing on the real clock.
void advance(Duration by);
// Wall-clock time, shifted by what the virtual clock has been advanced.
std::chrono::system_clock::time_point wallNow();
}  // namespace Clock

// ---- synchronisation ----------------------------------------------------

class Semaphore {
  public:
    explicit Semaphore(long value = 0);
    // Returns false when the timeout passed first. Without a timeout it waits
    // as long as it takes.
    bool wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    void signal();

  private:
    Mutex mutex_;
    std::condition_variable cv_;
    long value_ GUARDED_BY(mutex_);
};

// RAII hold on a semaphore: waits on construction, signals on every way out.
class SemaphoreHold {
  public:
    explicit SemaphoreHold(Semaphore& s) : s_(s) { s_.wait(); }
    ~SemaphoreHold() { s_.signal(); }
    SemaphoreHold(const SemaphoreHold&) = delete;
    SemaphoreHold& operator=(const SemaphoreHold&) = delete;

  private:
    Semaphore& s_;
};

// Signals a semaphore when it goes out of scope, so a waiter that waits
// without a time limit is released on every way out of the code it waits
// for: early returns, failures and exceptions alike. `dismiss` hands the
// duty back to the caller (e.g. to a callback that signals later).
class SemaphoreSignal {
  public:
    explicit SemaphoreSignal(std::shared_ptr<Semaphore> s) : s_(std::move(s)) {}
    ~SemaphoreSignal() {
        if (s_) s_->signal();
    }
    SemaphoreSignal(SemaphoreSignal&& other) noexcept : s_(std::move(other.s_)) {}
    SemaphoreSignal(const SemaphoreSignal&) = delete;
    SemaphoreSignal& operator=(const SemaphoreSignal&) = delete;
    SemaphoreSignal& operator=(SemaphoreSignal&&) = delete;
    // Signals now rather than at the end of the scope; later calls and the
    // destructor do nothing.
    void signal() {
        if (auto s = std::exchange(s_, nullptr)) s->signal();
    }
    std::shared_ptr<Semaphore> dismiss() { return std::exchange(s_, nullptr); }

  private:
    std::shared_ptr<Semaphore> s_;
};

class Group {
  public:
    Group();
    void enter();
    void leave();
    // Queues the block on `queue` inside the group.
    void async(const QueuePtr& queue, Block block);
    // Returns false when the timeout passed before the group emptied.
    bool wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Queues `block` on `queue` once the group is empty (at once when it is).
    void notify(const QueuePtr& queue, Block block);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

using OnceFlag = std::once_flag;
template <typename Fn>
void once(OnceFlag& flag, Fn&& fn) {
    std::call_once(flag, std::forward<Fn>(fn));
}

// A repeating timer whose block runs on a queue every interval of the
// dispatch clock until it is cancelled or destroyed.
class Timer {
  public:
    Timer(QueuePtr queue, Duration interval, Block block);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    void start();
    void cancel();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// ---- queue-confinement check --------------------------------------------

// Remembers the queue that state belongs to. Code that touches the state
// says so with PELLAM_CHECK_ON_QUEUE(affinity, "what"): off that queue, a
// debug, test or sanitizer build writes a line naming the state, the queue
// it runs on and the queue it belongs to, and aborts, so a test sees the
// fault where it happens rather than as a rare race. Release builds compile
// the check away.
class QueueAffinity {
  public:
    explicit QueueAffinity(QueuePtr queue) : queue_(std::move(queue)) {}
    bool isOnQueue() const { return queue_->isCurrent(); }
    // Writes the line above when the current code is not on the queue, and
    // then aborts unless this is a release build. Called through
    // PELLAM_CHECK_ON_QUEUE, which release builds leave out altogether.
    void check(const char* what) const;
    const QueuePtr& queue() const { return queue_; }

  private:
    QueuePtr queue_;
};

#ifdef NDEBUG
// Still type-checked, never evaluated.
#define PELLAM_CHECK_ON_QUEUE(affinity, what)              \
    do {                                                   \
        static_cast<void>(sizeof((affinity).isOnQueue())); \
        static_cast<void>(sizeof(what));                   \
    } while (false)
#else
#define PELLAM_CHECK_ON_QUEUE(affinity, what) (affinity).check(what)
#endif

// Number of pool threads alive now (for tests and diagnostics).
std::size_t poolThreadCount();
// Whether no pool thread runs a block and none waits to run. Together with
// an empty main queue this is a process whose queued work is all done: a
// test waits for it before it reads what a chain of queues left behind.
bool poolIsIdle();

}  // namespace pellam::dispatch
