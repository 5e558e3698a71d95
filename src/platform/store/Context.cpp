// Making a context and running blocks in it: perform queues a block,
// performAndWait runs one on the caller's thread once the context is free.
#include "platform/store/Context.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

namespace pellam::store {

// Has no content because only its address matters: a performAndWait call puts one on its stack and
// recognises its place in queue_ by the pointer. An item holds either a block or a waiter, not
// both.
struct Context::Waiter {};

Context::Context(ConcurrencyType type, std::shared_ptr<Coordinator> coordinator, std::string name)
    : type_(type),
      coordinator_(std::move(coordinator)),
      name_(std::move(name)),
      center_(NotificationCenter::defaultCenter()) {}

namespace {

// The main-queue contexts alive, for the main loop's end of turn. Contexts
// are made and let go on any thread.
struct MainQueueContexts {
    Mutex mutex;
    std::vector<std::weak_ptr<Context>> contexts GUARDED_BY(mutex);
};

MainQueueContexts& mainQueueContexts() {
    static auto* registry = new MainQueueContexts();
    return *registry;
}

}  // namespace

std::shared_ptr<Context> Context::create(ConcurrencyType type, std::shared_ptr<Coordinator> coordinator,
                                         std::string name) {
    auto context = std::shared_ptr<Context>(new Context(type, std::move(coordinator), std::move(name)));
    if (type == ConcurrencyType::MainQueue) {
        auto& registry = mainQueueContexts();
        MutexLock lock(registry.mutex);
        std::erase_if(registry.contexts, [](const auto& weak) { return weak.expired(); });
        registry.contexts.push_back(context);
    }
    return context;
}

void Context::processPendingChangesOfMainQueueContexts() {
    // Strong references keep each context alive through its turn even when an observer drops the
    // last other one. A context made meanwhile waits for the next call.
    std::vector<std::shared_ptr<Context>> alive;
    {
        auto& registry = mainQueueContexts();
        MutexLock lock(registry.mutex);
        std::erase_if(registry.contexts, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : registry.contexts)
            if (auto context = weak.lock()) alive.push_back(std::move(context));
    }
    // Outside the lock: observers of the change may make or drop contexts.
    for (const auto& context : alive) context->processPendingChanges();
}

Context::~Context() {
    // Objects may outlive their context; clearing the pointer keeps them from reaching into a
    // destroyed one.
    for (auto& [id, weak] : registry_)
        if (auto o = weak.lock()) o->ctx_.store(nullptr, std::memory_order_release);
}

bool Context::isInside() const {
    // Needs no lock: a thread's own id is stored and cleared by that thread alone, so a match
    // cannot be out of date.
    if (insideThread_.load() == std::this_thread::get_id()) return true;
    return type_ == ConcurrencyType::MainQueue && dispatch::isMainThread();
}

namespace {

std::string describeCallingThread() {
    std::ostringstream out;
    out << "thread " << std::this_thread::get_id();
    if (dispatch::isMainThread()) out << " (the main thread)";
    if (const dispatch::Queue* q = dispatch::Queue::current())
        out << " running queue \"" << q->label() << "\"";
    else
        out << " running no queue";
    return out.str();
}

}  // namespace

void Context::confinementViolated(const char* operation, const ObjectID* object) const {
    std::ostringstream message;
    message << operation;
    if (object) message << " of " << object->description();
    message << " outside context \"" << name_ << "\" ("
            << (type_ == ConcurrencyType::MainQueue ? "main-queue" : "private-queue") << "), from "
            << describeCallingThread() << "; ";
    if (const std::thread::id holder = insideThread_.load(); holder != std::thread::id())
        message << "the context is held by thread " << holder << " now; ";
    message << (type_ == ConcurrencyType::MainQueue ? "use it on the main thread or inside its perform blocks"
                                                    : "use it inside its perform or performAndWait blocks");
    LOG_ERROR("{}", message.str());
    // abort runs no destructors, so a message still buffered would be lost without the flush.
    log::logger().flush();
    // The log may go to a file; whoever watches the process sees it here.
    std::fprintf(stderr, "pellam store: %s\n", message.str().c_str());
    std::abort();
}

bool Context::helpsWithQueuedBlocks() const {
    // A private-queue block may run on any thread, so a waiting caller can run it itself; a
    // main-queue block needs the main thread.
    return type_ == ConcurrencyType::PrivateQueue || dispatch::isMainThread();
}

void Context::perform(std::function<void()> block) {
    MutexLock lock(execMutex_);
    queue_.push_back(Item{std::move(block), nullptr});
    scheduleDrainLocked();
    execCv_.notify_all();  // a waiter behind it may run it
}

void Context::scheduleDrainLocked() {
    // Nothing to schedule while the context is held, since the holder goes on with the queue or
    // calls this when it lets go; nor while a drain is on its way; nor when a waiter is in front,
    // as its thread runs its own block.
    if (busy_ || drainScheduled_ || queue_.empty() || queue_.front().waiter) return;
    drainScheduled_ = true;
    auto queue = type_ == ConcurrencyType::MainQueue ? dispatch::Queue::main() : dispatch::Queue::global();
    // The captured shared_ptr keeps the context alive until the drain has run.
    queue->async([self = shared_from_this()] { self->drain(); });
}

void Context::drain() {
    MutexLock lock(execMutex_);
    drainScheduled_ = false;
    // Stops at a waiter to keep the order. With A, B, a waiter and C queued, this can run A and B;
    // the waiting thread then runs its own block, and its release schedules another drain for C.
    while (!busy_ && !queue_.empty() && !queue_.front().waiter) {
        auto block = std::move(queue_.front().block);
        queue_.pop_front();
        busy_ = true;
        insideThread_.store(std::this_thread::get_id());
        lock.unlock();
        block();
        lock.lock();
        releaseLocked();
    }
    scheduleDrainLocked();
}

void Context::releaseLocked() {
    busy_ = false;
    insideThread_.store(std::thread::id());
    // All are woken because only the waiter at the front can take its turn, and notify_one might
    // wake a different one.
    execCv_.notify_all();
}

void Context::performAndWait(const std::function<void()>& block) {
    // Queueing here would hang: the context stays busy until the outer block returns, so this
    // call's waiter would not get its turn.
    if (insideThread_.load() == std::this_thread::get_id()) {
        block();  // re-entrant: this thread holds the context already
        return;
    }
    if (type_ == ConcurrencyType::MainQueue && !dispatch::isMainThread()) {
        dispatch::Queue::main()->sync([&] { performAndWait(block); });
        return;
    }
    Waiter me;
    MutexLock lock(execMutex_);
    queue_.push_back(Item{nullptr, &me});
    for (;;) {
        // The queue is not empty here: this call's own item stays in it until this thread removes
        // it after the loop.
        if (!busy_ && queue_.front().waiter == &me) break;
        if (!busy_ && !queue_.front().waiter && helpsWithQueuedBlocks()) {
            // Run the blocks queued before us here rather than wait for a
            // worker to come by.
            auto earlier = std::move(queue_.front().block);
            queue_.pop_front();
            busy_ = true;
            insideThread_.store(std::this_thread::get_id());
            lock.unlock();
            earlier();
            lock.lock();
            releaseLocked();
            continue;
        }
        execCv_.wait(lock.native());
    }
    queue_.pop_front();
    busy_ = true;
    insideThread_.store(std::this_thread::get_id());
    lock.unlock();
    // A destructor lets the context go even when the block throws. The release comes before the
    // scheduling, which does nothing while busy_ is set.
    struct Release {
        Context* c;
        ~Release() {
            MutexLock l(c->execMutex_);
            c->releaseLocked();
            c->scheduleDrainLocked();
        }
    } release{this};
    block();
}

}  // namespace pellam::store
