/*
 * Keeps the one installed environment behind a mutex and hands out shared pointers to it, so a
 * caller that is still using an environment keeps it alive after another has been installed.
 */
#include "DataModel/RecordsEnvironment.h"

#include "platform/dispatch/Mutex.h"

namespace pellam {

namespace {

Mutex& environmentMutex() {
    static Mutex m;
    return m;
}

std::shared_ptr<RecordsEnvironment>& installed() REQUIRES(environmentMutex()) {
    static std::shared_ptr<RecordsEnvironment> e = std::make_shared<RecordsEnvironment>();
    return e;
}

}  // namespace

std::shared_ptr<RecordsEnvironment> recordsEnvironment() {
    MutexLock lock(environmentMutex());
    // The pointer is copied while the lock is held.
    return installed();
}

void setRecordsEnvironment(std::shared_ptr<RecordsEnvironment> environment) {
    MutexLock lock(environmentMutex());
    installed() = environment ? std::move(environment) : std::make_shared<RecordsEnvironment>();
}

}  // namespace pellam
