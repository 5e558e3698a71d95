#include "DataModel/ZPManagedObjectContextMonitor.h"

#include "platform/foundation/Log.h"

namespace pellam {

ZPManagedObjectContextMonitor& ZPManagedObjectContextMonitor::sharedInstance() {
    // Never destroyed: contexts registered with it live as long as the process.
    static auto* instance = new ZPManagedObjectContextMonitor();
    return *instance;
}

ZPManagedObjectContextMonitor::ZPManagedObjectContextMonitor(NotificationCenter& center) : center_(center) {
    handlers_.reserve(8);
}

ZPManagedObjectContextMonitor::~ZPManagedObjectContextMonitor() {
    stopMonitoring();
}

void ZPManagedObjectContextMonitor::startMonitoring() {
    MutexLock lock(mutex_);
    if (token_) return;
    token_ = center_.addObserver(store::kContextDidSaveNotification, nullptr,
                                 [this](const Notification& n) { managedObjectContextDidSave(n); });
}

void ZPManagedObjectContextMonitor::stopMonitoring() {
    std::optional<NotificationCenter::Token> token;
    {
        MutexLock lock(mutex_);
        token.swap(token_);
    }
    // Outside the lock: removal waits for a post that is running the
    // observer, and that observer takes the lock.
    if (token) center_.removeObserver(*token);
}

bool ZPManagedObjectContextMonitor::isMonitoring() const {
    MutexLock lock(mutex_);
    return token_.has_value();
}

void ZPManagedObjectContextMonitor::mergeChangesFromOtherManagedObjectContextsIntoManagedObjectContext(
    const std::shared_ptr<store::Context>& context) {
    if (!context) return;
    MutexLock lock(mutex_);
    if (handlers_.count(context.get())) {
        LOG_WARN(kMergeHandlerAlreadyAssociatedMessage);
        return;
    }
    contexts_.push_back(context);
    handlers_.emplace(context.get(), [context](const Notification& didSave) {
        if (didSave.object == context.get()) return;
        context->perform([context, didSave] { context->mergeChangesFromContextDidSave(didSave); });
    });
}

void ZPManagedObjectContextMonitor::managedObjectContextDidSave(const Notification& didSave) {
    MutexLock lock(mutex_);
    for (const auto& context : contexts_) handlers_.at(context.get())(didSave);
}

void ZPManagedObjectContextMonitor::resetAllManagedObjectContexts() {
    std::vector<std::shared_ptr<store::Context>> contexts;
    {
        MutexLock lock(mutex_);
        contexts = contexts_;
    }
    // Each reset runs inside its context; waiting for a context while holding
    // the lock could deadlock with a thread registering from inside it.
    for (const auto& context : contexts) context->performAndWait([&context] { context->reset(); });
}

}  // namespace pellam
