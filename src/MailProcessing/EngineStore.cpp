#include "MailProcessing/EngineStore.h"

#include <atomic>

namespace pellam::mailprocessing {
namespace {
std::atomic<ZPStoreStack*> installed{nullptr};
}

ZPStoreStack& engineStoreStack() {
    if (auto* stack = installed.load(std::memory_order_acquire)) return *stack;
    return ZPStoreStack::sharedStack();
}

void setEngineStoreStack(ZPStoreStack* stack) {
    installed.store(stack, std::memory_order_release);
}

ContextPtr engineContextWithTag(const char* suffix) {
    return engineStoreStack().zorvel_managedObjectContextWithTag(contextTag(suffix));
}

ContextPtr engineSharedContext() {
    // Off the main thread the stack answers its shared context; on the main
    // thread it would answer the main-queue context, which is not ours.
    if (!dispatch::isMainThread()) return engineStoreStack().zorvel_managedObjectContext();
    ContextPtr shared;
    dispatch::Queue::global()->sync([&] { shared = engineStoreStack().zorvel_managedObjectContext(); });
    return shared;
}

}  // namespace pellam::mailprocessing
