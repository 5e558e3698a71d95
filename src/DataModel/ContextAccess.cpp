/*
 * Opens the mail store and hands out the contexts records are used through. A ZPStoreStack works
 * lazily: the first request for a context opens the coordinator, and the outcome, good or bad,
 * holds for the life of that stack. The main thread gets one context, the other threads share a
 * private one, and each tag has its own; the monitor merges other contexts' changes into them. The
 * free functions at the end go to the shared stack, which is made on first use and can be
 * replaced.
 */
#include "DataModel/ContextAccess.h"

#include <utility>

#include "Common/ZPStopWatch.h"
#include "DataModel/DetachedRecordPurge.h"
#include "DataModel/PellamModel.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam {

std::string contextTag(const char* suffix) {
    return Bundle::identifier() + suffix;
}

ZPStoreStack::ZPStoreStack(std::filesystem::path storeFile, ZPManagedObjectContextMonitor& monitor)
    : storeFile_(std::move(storeFile)), monitor_(monitor) {}

namespace {

struct SharedStackSlot {
    std::mutex mutex;  // guards stack
    std::shared_ptr<ZPStoreStack> stack;
};

SharedStackSlot& sharedStackSlot() {
    // Never destroyed: background work may still ask for the store while the
    // process exits.
    static auto* slot = new SharedStackSlot();
    return *slot;
}

}  // namespace

std::shared_ptr<ZPStoreStack> ZPStoreStack::sharedStack() {
    auto& slot = sharedStackSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.stack)
        slot.stack = std::make_shared<ZPStoreStack>(AppHome::documents() / kStoreFileName,
                                                    ZPManagedObjectContextMonitor::sharedInstance());
    return slot.stack;
}

void ZPStoreStack::installSharedStack(std::shared_ptr<ZPStoreStack> stack) {
    auto& slot = sharedStackSlot();
    std::shared_ptr<ZPStoreStack> previous;  // let go outside the lock
    // Locals are destroyed in reverse order, so the lock goes before `previous`, and a stack whose
    // last owner was the slot is torn down with the mutex free.
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.stack, std::move(stack));
}

void ZPStoreStack::resetSharedStack() {
    installSharedStack(nullptr);
}

std::shared_ptr<store::Coordinator> ZPStoreStack::zorvel_createSharedPersistentStoreCoordinator() {
    // A failed open is not tried again: call_once has then run to its end, so later calls return
    // the null coordinator and the error is kept for storeOpenError().
    std::call_once(coordinatorOnce_, [this] {
        ZPStopWatch stopWatch(kStoreSetupStopWatchName);
        auto opened = store::Coordinator::open(storeFile_.string(), datamodel::pellamModel());
        stopWatch.tick();
        if (!opened) {
            openError_ = Error{
                kStoreErrorDomain, opened.error().code,
                "The mail store " + storeFile_.string() + " cannot be opened: " + opened.error().description};
            LOG_ERROR("{}", openError_->description);
            return;
        }
        coordinator_ = *opened;
        // Nothing holds a record yet, so nothing reachable can be in use.
        if (auto purged = purgeDetachedRecords(coordinator_); !purged)
            LOG_ERROR("Detached records could not be purged: {}", purged.error().description);
    });
    return coordinator_;
}

std::optional<Error> ZPStoreStack::storeOpenError() {
    // Opens the store first if need be, so that no error means the open was tried and succeeded.
    zorvel_createSharedPersistentStoreCoordinator();
    return openError_;
}

ContextPtr ZPStoreStack::zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType type) {
    return createContext(type, {});
}

ContextPtr ZPStoreStack::createContext(store::ConcurrencyType type, std::string name) {
    auto coordinator = zorvel_createSharedPersistentStoreCoordinator();
    if (!coordinator) return nullptr;
    return store::Context::create(type, std::move(coordinator), std::move(name));
}

void ZPStoreStack::makePerThreadContexts() {
    // Both are made at once, whichever thread asks first; call_once also makes the writes visible
    // to every later caller, so the two members are read without a lock.
    std::call_once(contextsOnce_, [this] {
        mainContext_ = createContext(store::ConcurrencyType::MainQueue, "main");
        sharedContext_ = createContext(store::ConcurrencyType::PrivateQueue, "shared background");
        monitor_.mergeChangesFromOtherManagedObjectContextsIntoManagedObjectContext(mainContext_);
        monitor_.mergeChangesFromOtherManagedObjectContextsIntoManagedObjectContext(sharedContext_);
    });
}

ContextPtr ZPStoreStack::zorvel_managedObjectContext() {
    makePerThreadContexts();
    return dispatch::isMainThread() ? mainContext_ : sharedContext_;
}

ContextPtr ZPStoreStack::sharedBackgroundContext() {
    makePerThreadContexts();
    return sharedContext_;
}

ContextPtr ZPStoreStack::zorvel_managedObjectContextWithTag(const std::string& tag) {
    // Held while the context is made, so two threads asking for one tag get the same context and
    // it joins the monitor once.
    std::lock_guard lock(tagsMutex_);
    auto it = tagged_.find(tag);
    if (it != tagged_.end()) return it->second;
    auto context = createContext(store::ConcurrencyType::PrivateQueue, tag);
    // A store that cannot be opened gives no context, and none is kept, so
    // the tag answers null every time.
    if (!context) return nullptr;
    monitor_.mergeChangesFromOtherManagedObjectContextsIntoManagedObjectContext(context);
    tagged_.emplace(tag, context);
    return context;
}

// The shared stack is looked up at each call, so after a replacement the new stack answers, while
// contexts handed out before still belong to the old one.
ContextPtr zorvel_managedObjectContext() {
    return ZPStoreStack::sharedStack()->zorvel_managedObjectContext();
}

ContextPtr sharedBackgroundContext() {
    return ZPStoreStack::sharedStack()->sharedBackgroundContext();
}

ContextPtr zorvel_managedObjectContextWithTag(const std::string& tag) {
    return ZPStoreStack::sharedStack()->zorvel_managedObjectContextWithTag(tag);
}

ContextPtr zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType type) {
    return ZPStoreStack::sharedStack()->zorvel_createManagedObjectContextWithConcurrencyType(type);
}

std::shared_ptr<store::Coordinator> zorvel_createSharedPersistentStoreCoordinator() {
    return ZPStoreStack::sharedStack()->zorvel_createSharedPersistentStoreCoordinator();
}

std::optional<Error> storeOpenError() {
    return ZPStoreStack::sharedStack()->storeOpenError();
}

void zorvel_associateSingleManagedObjectContextWithQueue(const dispatch::QueuePtr&) {}

// Enters no block of its own, so that is left to the caller; objectForMoc, for one, calls it
// inside performAndWait.
store::ObjectPtr zorvel_safeObjectWithID(const ContextPtr& context, const store::ObjectID& id) {
    if (id.isNull() || !context) return nullptr;
    return context->objectWithID(id);
}

store::ObjectPtr objectForMoc(const store::ObjectPtr& object, const ContextPtr& context) {
    if (!object || !context) return nullptr;
    if (object->managedObjectContext() == context) return object;
    // A record of another context is reached through its id: the target context looks it up in its
    // own block and gives its own object for the same record.
    const store::ObjectID id = object->objectID();
    store::ObjectPtr found;
    context->performAndWait([&] { found = zorvel_safeObjectWithID(context, id); });
    return found;
}

}  // namespace pellam
