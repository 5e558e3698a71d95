/*
 * Runs blocks on serial, concurrent and global queues, on the main thread, and at set times. For a
 * serial or concurrent queue, QueueImpl decides which blocks may start and hands them to the
 * shared Pool; each one that ends lets it look for the next. Main-queue blocks wait in
 * MainQueueImpl until the main thread drains them, prompted by the current driver. ClockState
 * holds delayed blocks and timer ticks and, when they are due, passes them to their queue rather
 * than running them. A thread-local list of queues lets a nested `sync` run inline. bindMainThread
 * must come before anything that asks whether it is on the main thread.
 */
#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <thread>
#include <vector>

namespace pellam::dispatch {

namespace {

// Queues whose blocks run on this thread, innermost last. A `sync` that runs
// its block inline pushes its queue here, so nested queues stay visible.
thread_local std::vector<Queue*> tlsQueues;

// Marks a queue as current for one scope. Pushes and pops must pair on one thread, hence no
// copies: a copy would pop an entry it never pushed.
struct QueueScope {
    explicit QueueScope(Queue* q) { tlsQueues.push_back(q); }
    ~QueueScope() { tlsQueues.pop_back(); }
    QueueScope(const QueueScope&) = delete;
    QueueScope& operator=(const QueueScope&) = delete;
};

// A block that throws has left its work half done: whoever waits for that
// work (a semaphore, a group, a callback) may now wait for ever, or go on
// with state the block never finished. Debug, test and sanitizer builds stop
// right there, so the fault shows in the test that caused it; a release
// build logs it and keeps serving the queue.
void afterThrow() {
#ifndef NDEBUG
    std::abort();
#endif
}

// An exception that left a pool worker's thread function would end the process, so blocks queued
// with `async` go through here. Blocks given to `sync` do not: their exceptions belong to the
// waiting caller.
void runGuarded(const Block& block, const char* where) noexcept {
    try {
        block();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pellam dispatch: block on %s threw: %s\n", where, e.what());
        afterThrow();
    } catch (...) {
        std::fprintf(stderr, "pellam dispatch: block on %s threw an unknown exception\n", where);
        afterThrow();
    }
}

// ---- the elastic pool ---------------------------------------------------

class Pool {
  public:
    static Pool& instance() {
        // Leaked on purpose: detached workers may still run while statics are
        // destroyed at exit.
        static Pool* pool = new Pool();
        return *pool;
    }

    void submit(Block block, Priority priority) {
        // One lock covers the task lists and the three counters, because the choice to add a
        // worker compares them. A task counts in queued_ until a worker takes it, and that worker
        // counts in idle_ until the same moment. With two idle workers and a third task queued, 3
        // > 2 starts a new thread.
        MutexLock lock(mutex_);
        tasks_[static_cast<int>(priority)].push_back(std::move(block));
        ++queued_;
        // Everyone busy (perhaps blocked on I/O or a semaphore): add a worker
        // rather than let the task wait behind them.
        if (queued_ > idle_ && threads_ < kMaxThreads) {
            // The new thread is counted as idle before it runs, as workerLoop expects. Otherwise a
            // second submit right after this one would find too few idle workers and start one
            // thread too many.
            ++threads_;
            ++idle_;
            std::thread([this] { workerLoop(); }).detach();
        }
        lock.unlock();
        // Notifying without the lock loses nothing: workers test queued_ under the lock before
        // they sleep.
        cv_.notify_one();
    }

    std::size_t threadCount() {
        MutexLock lock(mutex_);
        return static_cast<std::size_t>(threads_);
    }

    bool isIdle() {
        MutexLock lock(mutex_);
        // A running task has taken its worker out of idle_, so equal counts mean that nothing is
        // running. It also holds when there are no threads at all.
        return queued_ == 0 && idle_ == threads_;
    }

  private:
    // Past this many threads a task stays in its list until a worker comes free.
    static constexpr int kMaxThreads = 512;
    static constexpr std::chrono::seconds kIdleTimeout{5};

    void workerLoop() {
        MutexLock lock(mutex_);
        for (;;) {
            // The wait returns what the predicate says at the end, so a task that arrives just as
            // the time runs out is still taken. A worker leaves only after seeing, under the lock,
            // that nothing is queued.
            if (!cv_.wait_for(lock.native(), kIdleTimeout,
                              [this]() REQUIRES(mutex_) { return queued_ > 0; })) {
                --idle_;
                --threads_;
                return;
            }
            Block task;
            // The first list that is not empty wins, and within a list the oldest task. A low task
            // therefore waits as long as higher ones keep coming, but a task already running is
            // not interrupted.
            for (auto& q : tasks_) {
                if (!q.empty()) {
                    task = std::move(q.front());
                    q.pop_front();
                    break;
                }
            }
            --queued_;
            --idle_;
            lock.unlock();
            task();
            task = nullptr;  // destroy captured state outside the lock
            lock.lock();
            ++idle_;
        }
    }

    Mutex mutex_;
    std::condition_variable cv_;
    // Indexed by the numeric value of Priority, as are the queues in Queue::global, so the enum's
    // order and both arrays must change together.
    std::deque<Block> tasks_[4] GUARDED_BY(mutex_);  // by Priority, highest first
    int queued_ GUARDED_BY(mutex_) = 0;
    int idle_ GUARDED_BY(mutex_) = 0;
    int threads_ GUARDED_BY(mutex_) = 0;
};

// ---- timers -------------------------------------------------------------

class ClockState {
  public:
    static ClockState& instance() {
        static ClockState* s = new ClockState();
        return *s;
    }

    TimePoint now() {
        MutexLock lock(mutex_);
        return nowLocked();
    }

    // Queues the block at `deadline`, at once when that has already passed.
    void schedule(TimePoint deadline, QueuePtr queue, Block block) {
        {
            // The test for a passed deadline and the insertion share one lock, so `advance` cannot
            // move the clock between them and leave a due entry unfired.
            MutexLock lock(mutex_);
            if (deadline <= nowLocked()) {
                queue->async(std::move(block));
                return;
            }
            entries_.emplace(deadline, Entry{std::move(queue), std::move(block)});
            if (!thread_.joinable()) thread_ = std::thread([this] { timerLoop(); });
        }
        // The timer thread may be asleep until a later deadline than this one; waking it makes it
        // look at the first entry again.
        cv_.notify_all();
    }

    void useVirtual() {
        MutexLock lock(mutex_);
        if (virtual_) return;
        virtual_ = true;
        // Virtual time starts at the real time, so deadlines already in entries_ keep their
        // meaning. From here it moves only by `advance`.
        virtualNow_ = std::chrono::steady_clock::now();
        cv_.notify_all();
    }

    void useReal() {
        {
            MutexLock lock(mutex_);
            virtual_ = false;
            wallShift_ = {};
        }
        // The timer thread sleeps without a deadline while the clock is virtual, so it must be
        // woken to serve the entries that are left.
        cv_.notify_all();
    }

    bool isVirtual() {
        MutexLock lock(mutex_);
        return virtual_;
    }

    void advance(Duration by) {
        std::vector<Entry> due;
        {
            MutexLock lock(mutex_);
            if (!virtual_) return;
            virtualNow_ += by;
            wallShift_ += by;
            // Takes what is due at the new time in one go. A timer of 10 ms under an advance of 30
            // ms has only its tick at 10 in the list; when that tick has run, the next deadline,
            // 20, has already passed, so `schedule` queues it at once, and so on up to 30.
            due = takeDueLocked();
        }
        fire(due);
    }

    std::chrono::system_clock::time_point wallNow() {
        MutexLock lock(mutex_);
        return std::chrono::system_clock::now() +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(wallShift_);
    }

  private:
    struct Entry {
        QueuePtr queue;
        Block block;
    };

    TimePoint nowLocked() const REQUIRES(mutex_) {
        return virtual_ ? virtualNow_ : std::chrono::steady_clock::now();
    }

    std::vector<Entry> takeDueLocked() REQUIRES(mutex_) {
        std::vector<Entry> due;
        const auto now = nowLocked();
        // The multimap keeps equal deadlines in the order they were added, so blocks due at the
        // same time reach their queues in that order.
        while (!entries_.empty() && entries_.begin()->first <= now) {
            due.push_back(std::move(entries_.begin()->second));
            entries_.erase(entries_.begin());
        }
        return due;
    }

    static void fire(std::vector<Entry>& due) {
        for (auto& e : due) e.queue->async(std::move(e.block));
    }

    // Serves the real clock; on the virtual clock `advance` fires what is due.
    void timerLoop() {
        MutexLock lock(mutex_);
        for (;;) {
            if (!virtual_) {
                auto due = takeDueLocked();
                if (!due.empty()) {
                    // Queues take locks of their own and the main queue calls its driver, so the
                    // blocks are handed over without the clock's lock. The loop then starts again,
                    // since entries and mode may have changed meanwhile.
                    lock.unlock();
                    fire(due);
                    lock.lock();
                    continue;
                }
            }
            if (virtual_ || entries_.empty()) {
                cv_.wait(lock.native());
            } else {
                // A copy: the entry may be fired and erased by `advance`
                // while this thread waits without the lock, and the wait
                // reads its deadline again when it wakes.
                const TimePoint next = entries_.begin()->first;
                cv_.wait_until(lock.native(), next);
            }
        }
    }

    Mutex mutex_;
    std::condition_variable cv_;
    std::multimap<TimePoint, Entry> entries_ GUARDED_BY(mutex_);
    std::thread thread_ GUARDED_BY(mutex_);
    bool virtual_ GUARDED_BY(mutex_) = false;
    TimePoint virtualNow_ GUARDED_BY(mutex_){};
    Duration wallShift_ GUARDED_BY(mutex_){};
};

// ---- the main thread ------------------------------------------------------

std::atomic<std::thread::id> mainThreadId{};

// Stands in while no driver is set. The counter remembers a wake-up that comes before
// PlainLoop::runUntil begins to wait, which a bare notify would lose.
class PlainDriver : public MainLoopDriver {
  public:
    void wakeUp() override {
        {
            MutexLock lock(mutex);
            ++generation;
        }
        cv.notify_all();
    }
    Mutex mutex;
    std::condition_variable cv;
    std::uint64_t generation GUARDED_BY(mutex) = 0;
};

PlainDriver& plainDriver() {
    static PlainDriver* d = new PlainDriver();
    return *d;
}

// Not owned, and null means the plain driver. A driver must stay alive as long as a thread may
// still queue main work through it.
std::atomic<MainLoopDriver*> currentDriver{nullptr};

MainLoopDriver& driver() {
    MainLoopDriver* d = currentDriver.load();
    return d ? *d : plainDriver();
}

}  // namespace

// ---- queues on the pool -----------------------------------------------------

// Hands a queue's turn to a caller of `sync`, which then runs its block on its
// own thread. The queue stays reserved until the caller releases it.
struct Handoff {
    Mutex mutex;
    std::condition_variable cv;
    bool granted GUARDED_BY(mutex) = false;

    // The flag stays set, so a grant that comes before awaitGrant is not lost. That is the usual
    // case on a free queue, where runSync grants its own turn through startAll before it waits.
    void grant() {
        {
            MutexLock lock(mutex);
            granted = true;
        }
        cv.notify_all();
    }
    void awaitGrant() {
        MutexLock lock(mutex);
        cv.wait(lock.native(), [this]() REQUIRES(mutex) { return granted; });
    }
};

class QueueImpl final : public Queue {
  public:
    QueueImpl(std::string label, Kind kind, Priority priority)
        : Queue(std::move(label), kind), priority_(priority) {}

    void enqueue(Block block, bool barrier) override {
        if (kind() == Kind::Global) {
            // A global queue has no order to keep, so the block goes straight to the pool and
            // `barrier` has no effect. The bare pointer is enough because Queue::global never
            // frees its queues.
            Pool::instance().submit(
                [self = this, block = std::move(block)] {
                    QueueScope scope(self);
                    runGuarded(block, self->label().c_str());
                },
                priority_);
            return;
        }
        std::vector<Item> toStart;
        {
            MutexLock lock(mutex_);
            items_.push_back(Item{std::move(block), barrier, nullptr});
            toStart = takeStartableLocked();
        }
        startAll(std::move(toStart));
    }

    void runSync(const Block& block, bool barrier) {
        if (isCurrent() || kind() == Kind::Global) {
            // Already inside this queue (or nothing to order against): run now.
            QueueScope scope(this);
            block();
            return;
        }
        // The caller queues a place instead of a block, waits until that place may start, and then
        // runs the block on its own thread, with no pool worker needed. If an earlier block of
        // this queue waits for the calling thread, neither can go on.
        auto handoff = std::make_shared<Handoff>();
        std::vector<Item> toStart;
        {
            MutexLock lock(mutex_);
            items_.push_back(Item{nullptr, barrier, handoff});
            toStart = takeStartableLocked();
        }
        startAll(std::move(toStart));
        handoff->awaitGrant();
        // Gives the turn back even when the block throws; otherwise the queue would stay reserved
        // for ever. Declared before the QueueScope, it is destroyed after it, so the queue is no
        // longer current here when the next items start.
        struct Release {
            QueueImpl* q;
            bool barrier;
            ~Release() { q->finished(barrier); }
        } release{this, isExclusive(barrier)};
        QueueScope scope(this);
        block();
    }

  private:
    struct Item {
        Block block;
        bool barrier;
        std::shared_ptr<Handoff> handoff;
    };

    bool isExclusive(bool barrier) const { return barrier || kind() == Kind::Serial; }

    // Takes the queued items that may start now, in order: a serial queue
    // runs one at a time; a concurrent one runs any number, except that a
    // barrier waits for all before it and holds back all after it. They are
    // counted as running at once; the caller starts them outside the lock.
    std::vector<Item> takeStartableLocked() REQUIRES(mutex_) {
        std::vector<Item> toStart;
        // With a, b, barrier c and d on a concurrent queue, a and b are taken and running_ is 2,
        // so c stops the loop. When both have finished, c is taken alone and exclusiveRunning_
        // holds back d until c ends.
        while (!items_.empty() && !exclusiveRunning_) {
            Item& head = items_.front();
            const bool exclusive = isExclusive(head.barrier);
            if (exclusive && running_ > 0) break;
            ++running_;
            if (exclusive) exclusiveRunning_ = true;
            toStart.push_back(std::move(head));
            items_.pop_front();
        }
        return toStart;
    }

    void startAll(std::vector<Item> toStart) EXCLUDES(mutex_) {
        for (auto& item : toStart) start(std::move(item));
    }

    void start(Item item) {
        // A waiting `sync` needs only its grant; its own thread then runs the block and calls
        // `finished`.
        if (item.handoff) {
            item.handoff->grant();
            return;
        }
        const bool exclusive = isExclusive(item.barrier);
        // Keep the queue alive until its block has run.
        auto self = std::static_pointer_cast<QueueImpl>(shared_from_this());
        Pool::instance().submit(
            [self, exclusive, block = std::move(item.block)]() mutable {
                {
                    QueueScope scope(self.get());
                    runGuarded(block, self->label().c_str());
                    // Destroys what the block captured while the item still holds its turn, so on
                    // a serial queue those destructors run before the next block starts.
                    block = nullptr;
                }
                self->finished(exclusive);
            },
            priority_);
    }

    // Must be called exactly once for each item takeStartableLocked has taken, with the same
    // exclusivity as then; otherwise running_ or exclusiveRunning_ would stay set and block the
    // queue.
    void finished(bool exclusive) {
        std::vector<Item> toStart;
        {
            MutexLock lock(mutex_);
            --running_;
            if (exclusive) exclusiveRunning_ = false;
            toStart = takeStartableLocked();
        }
        startAll(std::move(toStart));
    }

    Priority priority_;
    Mutex mutex_;
    std::deque<Item> items_ GUARDED_BY(mutex_);
    // Counts items from the moment they are taken, before a worker has them, and `sync` callers
    // too. While exclusiveRunning_ is set it is 1.
    int running_ GUARDED_BY(mutex_) = 0;
    bool exclusiveRunning_ GUARDED_BY(mutex_) = false;
};

class MainQueueImpl final : public Queue {
  public:
    MainQueueImpl() : Queue("main", Kind::Main) {}

    void enqueue(Block block, bool) override {
        {
            MutexLock lock(mutex_);
            items_.push_back(std::move(block));
        }
        driver().wakeUp();
    }

    // Runs until the list is empty, blocks queued meanwhile included, so a block that keeps
    // queueing another keeps this from returning. The lock is held only to take one block, which
    // lets the blocks themselves queue more.
    std::size_t drain() {
        std::size_t ran = 0;
        for (;;) {
            Block block;
            {
                MutexLock lock(mutex_);
                if (items_.empty()) return ran;
                block = std::move(items_.front());
                items_.pop_front();
            }
            QueueScope scope(this);
            runGuarded(block, "main");
            ++ran;
        }
    }

    bool hasWork() {
        MutexLock lock(mutex_);
        return !items_.empty();
    }

  private:
    Mutex mutex_;
    std::deque<Block> items_ GUARDED_BY(mutex_);
};

namespace {
MainQueueImpl& mainImpl() {
    // Queue::main uses shared_from_this, which needs a shared_ptr as owner. This one is never
    // deleted, so the queue is still there for threads that run during exit.
    static std::shared_ptr<MainQueueImpl>* q =
        new std::shared_ptr<MainQueueImpl>(std::make_shared<MainQueueImpl>());
    return **q;
}
}  // namespace

// ---- Queue --------------------------------------------------------------

Queue::Queue(std::string label, Kind kind) : label_(std::move(label)), kind_(kind) {}
Queue::~Queue() = default;

QueuePtr Queue::createSerial(std::string label) {
    return std::make_shared<QueueImpl>(std::move(label), Kind::Serial, Priority::Default);
}

QueuePtr Queue::createConcurrent(std::string label) {
    return std::make_shared<QueueImpl>(std::move(label), Kind::Concurrent, Priority::Default);
}

QueuePtr Queue::main() {
    return mainImpl().shared_from_this();
}

QueuePtr Queue::global(Priority priority) {
    static QueuePtr* queues = new QueuePtr[4]{
        std::make_shared<QueueImpl>("global.high", Kind::Global, Priority::High),
        std::make_shared<QueueImpl>("global.default", Kind::Global, Priority::Default),
        std::make_shared<QueueImpl>("global.low", Kind::Global, Priority::Low),
        std::make_shared<QueueImpl>("global.background", Kind::Global, Priority::Background),
    };
    return queues[static_cast<int>(priority)];
}

Queue* Queue::current() {
    if (!tlsQueues.empty()) return tlsQueues.back();
    // The main thread counts as on the main queue even outside any block; another thread outside a
    // block is on none.
    return isMainThread() ? &mainImpl() : nullptr;
}

bool Queue::isCurrent() const {
    if (kind_ == Kind::Main) return isMainThread();
    // Searches the whole list, not just the innermost queue: in a `sync` on B made from inside A,
    // a further `sync` on A must run inline, as waiting for A's turn would never end.
    return std::find(tlsQueues.begin(), tlsQueues.end(), this) != tlsQueues.end();
}

void Queue::async(Block block) {
    enqueue(std::move(block), false);
}

void Queue::barrierAsync(Block block) {
    enqueue(std::move(block), true);
}

namespace {
void syncOnMain(const Block& block) {
    if (isMainThread()) {
        QueueScope scope(&mainImpl());
        block();
        return;
    }
    // The block uses the caller's stack by reference, which holds because the caller stays here
    // until the signal. The main thread must be draining its queue meanwhile, or the wait does not
    // end.
    Semaphore done(0);
    std::exception_ptr error;
    mainImpl().async([&] {
        try {
            block();
        } catch (...) {
            // Caught here so that the signal is still sent and the exception reaches the caller of
            // `sync` rather than runGuarded.
            error = std::current_exception();
        }
        done.signal();
    });
    done.wait();
    if (error) std::rethrow_exception(error);
}
}  // namespace

void Queue::sync(const Block& block) {
    if (kind_ == Kind::Main) return syncOnMain(block);
    // Kind tells the two implementations apart: a queue that is not Main is a QueueImpl, and the
    // cast relies on it.
    static_cast<QueueImpl*>(this)->runSync(block, false);
}

void Queue::barrierSync(const Block& block) {
    if (kind_ == Kind::Main) return syncOnMain(block);
    static_cast<QueueImpl*>(this)->runSync(block, true);
}

void Queue::after(Duration delay, Block block) {
    if (delay <= Duration::zero()) {
        async(std::move(block));
        return;
    }
    auto& clock = ClockState::instance();
    // The deadline is reckoned on ClockState's own clock, so under the virtual clock a delay
    // passes only through `advance`.
    clock.schedule(clock.now() + delay, shared_from_this(), std::move(block));
}

// ---- main thread --------------------------------------------------------

void bindMainThread() {
    mainThreadId.store(std::this_thread::get_id());
}

bool isMainThread() {
    // Until bindMainThread has run, the stored id is that of no thread, and this is false
    // everywhere.
    return mainThreadId.load() == std::this_thread::get_id();
}

void setMainLoopDriver(MainLoopDriver* d) {
    currentDriver.store(d);
    // Work queued before the switch woke the former driver, so the new one has to be told of it.
    if (mainImpl().hasWork()) driver().wakeUp();
}

std::size_t drainMainQueue() {
    return mainImpl().drain();
}

namespace PlainLoop {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto& d = plainDriver();
    for (;;) {
        std::uint64_t seen;
        {
            // The counter is read before draining: a block queued during the drain or just after
            // it changes the counter, and the wait below then returns at once.
            MutexLock lock(d.mutex);
            seen = d.generation;
        }
        drainMainQueue();
        if (done()) return true;
        MutexLock lock(d.mutex);
        // Wake on new main-queue work, and now and then to look at `done`
        // again, since other threads may change what it reads.
        if (!d.cv.wait_until(
                lock.native(),
                std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                [&]() REQUIRES(d.mutex) { return d.generation != seen; })) {
            if (std::chrono::steady_clock::now() >= deadline) {
                // One last drain lets work that came in during the final wait still count. It
                // needs the lock released, since a block that queues main work calls wakeUp, which
                // takes the same mutex.
                lock.unlock();
                drainMainQueue();
                return done();
            }
        }
    }
}

std::size_t drain() {
    return drainMainQueue();
}

}  // namespace PlainLoop

// ---- clock --------------------------------------------------------------

namespace Clock {
TimePoint now() {
    return ClockState::instance().now();
}
void useVirtual() {
    ClockState::instance().useVirtual();
}
void useReal() {
    ClockState::instance().useReal();
}
bool isVirtual() {
    return ClockState::instance().isVirtual();
}
void advance(Duration by) {
    ClockState::instance().advance(by);
}
std::chrono::system_clock::time_point wallNow() {
    return ClockState::instance().wallNow();
}
}  // namespace Clock

// ---- Semaphore ----------------------------------------------------------

Semaphore::Semaphore(long value) : value_(value) {}

bool Semaphore::wait(std::optional<std::chrono::milliseconds> timeout) {
    MutexLock lock(mutex_);
    auto ready = [this]() REQUIRES(mutex_) { return value_ > 0; };
    if (timeout) {
        // A wait that times out takes nothing from the value.
        if (!cv_.wait_for(lock.native(), *timeout, ready)) return false;
    } else {
        cv_.wait(lock.native(), ready);
    }
    --value_;
    return true;
}

void Semaphore::signal() {
    // Notify under the lock: a waiter that returns may destroy the semaphore
    // at once, and must not do so while this call still touches it.
    MutexLock lock(mutex_);
    ++value_;
    cv_.notify_one();
}

// ---- Group --------------------------------------------------------------

struct Group::State {
    Mutex mutex;
    std::condition_variable cv;
    // Blocks and `enter` calls not yet matched by a leave; `wait` and `notify` are satisfied at
    // zero.
    long count GUARDED_BY(mutex) = 0;
    std::vector<std::pair<QueuePtr, Block>> notifies GUARDED_BY(mutex);

    void leave() {
        std::vector<std::pair<QueuePtr, Block>> fire;
        {
            MutexLock lock(mutex);
            if (count <= 0) {
                std::fprintf(stderr, "pellam dispatch: Group::leave without a matching enter\n");
                std::abort();
            }
            // Swapping empties the list, so each notify block is queued once, even if the group
            // fills and empties again. They are queued after unlocking, as the queue's code should
            // not run under this lock.
            if (--count == 0) fire.swap(notifies);
        }
        cv.notify_all();
        for (auto& [q, b] : fire) q->async(std::move(b));
    }
};

Group::Group() : state_(std::make_shared<State>()) {}

void Group::enter() {
    MutexLock lock(state_->mutex);
    ++state_->count;
}

void Group::leave() {
    state_->leave();
}

void Group::async(const QueuePtr& queue, Block block) {
    enter();
    // The block shares the state, so the Group object itself may go before its blocks have run.
    // Leave counts the block out on a throw as well, so a waiter is not left hanging.
    queue->async([state = state_, block = std::move(block)] {
        struct Leave {
            State& s;
            ~Leave() { s.leave(); }
        } leave{*state};
        block();
    });
}

bool Group::wait(std::optional<std::chrono::milliseconds> timeout) {
    MutexLock lock(state_->mutex);
    auto empty = [this]() REQUIRES(state_->mutex) { return state_->count == 0; };
    if (timeout) return state_->cv.wait_for(lock.native(), *timeout, empty);
    state_->cv.wait(lock.native(), empty);
    return true;
}

void Group::notify(const QueuePtr& queue, Block block) {
    {
        MutexLock lock(state_->mutex);
        // Tested under the lock that `leave` takes: either the last leave finds this block in the
        // list, or the count is already zero here and the block is queued at once.
        if (state_->count > 0) {
            state_->notifies.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

// ---- Timer --------------------------------------------------------------

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    QueuePtr queue;
    Duration interval;
    Block block;
    Mutex mutex;
    bool running GUARDED_BY(mutex) = false;
    std::uint64_t generation GUARDED_BY(mutex) = 0;  // bumped by cancel, so stale ticks do nothing
    TimePoint next GUARDED_BY(mutex){};

    void arm(std::uint64_t gen) {
        std::weak_ptr<State> weak = weak_from_this();
        TimePoint deadline;
        {
            MutexLock lock(mutex);
            // Adds to the last deadline, not to the present time: started at 100 with an interval
            // of 10, the ticks are due at 110, 120 and 130, even if the first one ran at 113.
            next += interval;
            deadline = next;
        }
        // An absolute deadline: the clock may move between here and the
        // scheduling, and ticks must not drift with it.
        ClockState::instance().schedule(deadline, queue, [weak, gen] {
            // The scheduled tick holds only a weak reference, so it does not keep a dropped
            // timer's state alive. Once locked, the state lasts through the block, which may
            // therefore destroy its own timer.
            auto self = weak.lock();
            if (!self) return;
            {
                MutexLock lock(self->mutex);
                if (!self->running || self->generation != gen) return;
            }
            // Runs without the lock, so the block may cancel its own timer. One more tick is then
            // still scheduled, and the check above stops it.
            self->block();
            self->arm(gen);
        });
    }
};

Timer::Timer(QueuePtr queue, Duration interval, Block block) : state_(std::make_shared<State>()) {
    state_->queue = std::move(queue);
    state_->interval = interval;
    state_->block = std::move(block);
}

Timer::~Timer() {
    cancel();
}

void Timer::start() {
    std::uint64_t gen;
    {
        MutexLock lock(state_->mutex);
        // Starting a running timer changes nothing: neither its deadlines nor its generation move.
        if (state_->running) return;
        state_->running = true;
        gen = ++state_->generation;
        state_->next = Clock::now();
    }
    state_->arm(gen);
}

void Timer::cancel() {
    // Does not wait for a block that is already running; a tick that has passed its check still
    // completes.
    MutexLock lock(state_->mutex);
    state_->running = false;
    ++state_->generation;
}

// ---- QueueAffinity ------------------------------------------------------

void QueueAffinity::check(const char* what) const {
    if (isOnQueue()) return;
    Queue* cur = Queue::current();
    std::fprintf(stderr, "pellam dispatch: %s used on %s, but it belongs to %s\n", what,
                 cur ? cur->label().c_str() : "a thread of no queue", queue_->label().c_str());
#ifndef NDEBUG
    // Stops a debug build at the misuse; with NDEBUG the message is printed and the caller goes
    // on.
    std::abort();
#endif
}

std::size_t poolThreadCount() {
    return Pool::instance().threadCount();
}

bool poolIsIdle() {
    return Pool::instance().isIdle();
}

}  // namespace pellam::dispatch
