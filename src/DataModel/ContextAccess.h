// The store and the rule for choosing a context:
//   - the main thread uses the main-queue context;
//   - every other thread uses the one shared private-queue context, inside
//     its perform blocks, so background store work is serialised;
//   - a background queue that wants its own context asks for one by tag.
// Records cross queues only as object identifiers and are looked up again in
// the receiving context (zorvel_safeObjectWithID, objectForMoc).
//
// A store that cannot be opened is not run on empty: it is logged at error
// level, storeOpenError() says why, and every context request answers null.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "DataModel/RecordAccessors.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Types.h"
#include "platform/store/Context.h"
#include "platform/store/Coordinator.h"

namespace pellam {

using ContextPtr = std::shared_ptr<store::Context>;

inline constexpr const char* kStoreFileName = "Pellam.sqlite";
inline constexpr const char* kStoreSetupStopWatchName = "SQLITE SETUP";
inline constexpr const char* kStoreErrorDomain = "pellam.store.open";

// The parts after the application's identifier of the tags in use.
inline constexpr const char* kMessageSendQueueMocTagSuffix = ".MessageSendQueue.Moc";
inline constexpr const char* kAttachmentUploadQueueMocTagSuffix = ".AttachmentUploadQueue.Moc";
inline constexpr const char* kMessageSaverQueueMocTagSuffix = ".MessageSaverQueue.Moc";
// The full tag: the application's identifier followed by the suffix.
std::string contextTag(const char* suffix);

// One store file with its main-queue, shared and tagged contexts, each
// registered with a merge monitor.
//
// The process's store is the shared stack: every context asked for without
// naming a stack (the free functions below, the engine, the web-service
// call) comes from it. The application and tests install their store here,
// once; replacing it moves every later request to the new store, while
// contexts handed out before stay with the old one.
class ZPStoreStack {
  public:
    ZPStoreStack(std::filesystem::path storeFile, ZPManagedObjectContextMonitor& monitor);
    ZPStoreStack(const ZPStoreStack&) = delete;
    ZPStoreStack& operator=(const ZPStoreStack&) = delete;

    // The installed stack; without one, "Pellam.sqlite" in the Documents
    // folder with the shared merge monitor, made at first use and kept until
    // a reset. Callers hold it while they use it, so a replacement never
    // pulls it away under them.
    static std::shared_ptr<ZPStoreStack> sharedStack();
    // Makes `stack` the process's store. Its monitor must outlive it.
    static void installSharedStack(std::shared_ptr<ZPStoreStack> stack);
    // Forgets the installed stack; the next request makes the default one
    // afresh, in the application home of that moment.
    static void resetSharedStack();

    const std::filesystem::path& storeFile() const { return storeFile_; }
    // The monitor that merges this store's saves (the reset stops it while
    // it wipes the store).
    ZPManagedObjectContextMonitor& monitor() const { return monitor_; }

    // Opens the store once (timed as "SQLITE SETUP"); before the first
    // context exists, detached records left by earlier runs are purged.
    // Null when the store cannot be opened.
    std::shared_ptr<store::Coordinator> zorvel_createSharedPersistentStoreCoordinator();
    // Why the store could not be opened; nothing while it is open (or not
    // tried yet: this opens it).
    std::optional<Error> storeOpenError();

    // Main-queue context on the main thread, the shared private context
    // elsewhere; null when the store cannot be opened.
    ContextPtr zorvel_managedObjectContext();
    // The shared private context, from any thread (background work that is
    // queued from the main thread names it up front).
    ContextPtr sharedBackgroundContext();
    // One private-queue context per tag for the life of the process.
    ContextPtr zorvel_managedObjectContextWithTag(const std::string& tag);
    // A new, unregistered context of the store.
    ContextPtr zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType type);

  private:
    void makePerThreadContexts();
    // Named, so that a context used from the wrong thread says which it is.
    ContextPtr createContext(store::ConcurrencyType type, std::string name);

    const std::filesystem::path storeFile_;
    ZPManagedObjectContextMonitor& monitor_;

    std::once_flag coordinatorOnce_;
    std::shared_ptr<store::Coordinator> coordinator_;  // written once, under coordinatorOnce_
    std::optional<Error> openError_;

    std::once_flag contextsOnce_;
    ContextPtr mainContext_, sharedContext_;  // written once, under contextsOnce_

    Mutex tagsMutex_;
    std::unordered_map<std::string, ContextPtr> tagged_ GUARDED_BY(tagsMutex_);
};

// ---- the process's store (ZPStoreStack::sharedStack()) -------------------
ContextPtr zorvel_managedObjectContext();
ContextPtr sharedBackgroundContext();
ContextPtr zorvel_managedObjectContextWithTag(const std::string& tag);
ContextPtr zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType type);
std::shared_ptr<store::Coordinator> zorvel_createSharedPersistentStoreCoordinator();
std::optional<Error> storeOpenError();
// A hook the engine's queue creators call with their new queue; it has no
// effect (background work uses the shared context or a tagged one).
void zorvel_associateSingleManagedObjectContextWithQueue(const dispatch::QueuePtr& queue);

// ---- crossing contexts ------------------------------------------------------
// The record for the identifier in this context (loaded on first access), or
// null for a null identifier. On the context's own queue.
store::ObjectPtr zorvel_safeObjectWithID(const ContextPtr& context, const store::ObjectID& id);
template <typename T>
std::shared_ptr<T> zorvel_safeObjectWithID(const ContextPtr& context, const store::ObjectID& id) {
    return recordCast<T>(zorvel_safeObjectWithID(context, id));
}

// The same record as the given context sees it: the object itself when it
// belongs to that context, else looked up inside that context's queue (the
// caller waits).
store::ObjectPtr objectForMoc(const store::ObjectPtr& object, const ContextPtr& context);
template <typename T>
std::shared_ptr<T> objectForMoc(const std::shared_ptr<T>& object, const ContextPtr& context) {
    return recordCast<T>(objectForMoc(store::ObjectPtr(object), context));
}

}  // namespace pellam
