// Keeps the registered store contexts in step: while monitoring, every save
// of any context is merged into each other registered context, on that
// context's own queue. Saves made while it is not monitoring are never
// merged later.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Context.h"

namespace pellam {

inline constexpr const char* kMergeHandlerAlreadyAssociatedMessage =
    "Merge handler already associated with managedObjectContext, bailing out.";

class ZPManagedObjectContextMonitor {
  public:
    static ZPManagedObjectContextMonitor& sharedInstance();

    explicit ZPManagedObjectContextMonitor(NotificationCenter& center = NotificationCenter::defaultCenter());
    ~ZPManagedObjectContextMonitor();
    ZPManagedObjectContextMonitor(const ZPManagedObjectContextMonitor&) = delete;
    ZPManagedObjectContextMonitor& operator=(const ZPManagedObjectContextMonitor&) = delete;

    // Starting twice observes once; stopping when not monitoring does nothing.
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const;

    // Registers a context for the life of the process (it is kept alive).
    // A context registered already is logged and left as it is.
    void mergeChangesFromOtherManagedObjectContextsIntoManagedObjectContext(
        const std::shared_ptr<store::Context>& context);

    // Hands a did-save notification to every registered context's handler.
    void managedObjectContextDidSave(const Notification& didSave);

    // Forgets the objects of every registered context, each inside its own
    // queue.
    void resetAllManagedObjectContexts();

  private:
    using MergeHandler = std::function<void(const Notification&)>;

    NotificationCenter& center_;
    mutable Mutex mutex_;
    std::unordered_map<const store::Context*, MergeHandler> handlers_ GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<store::Context>> contexts_ GUARDED_BY(mutex_);  // in registration order
    std::optional<NotificationCenter::Token> token_ GUARDED_BY(mutex_);
};

}  // namespace pellam
