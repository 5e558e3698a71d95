#include "DataModel/RecordsEnvironment.h"

#include <mutex>

namespace pellam {

namespace {

std::mutex& environmentMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<RecordsEnvironment>& installed() {  // guarded by environmentMutex()
    static std::shared_ptr<RecordsEnvironment> e = std::make_shared<RecordsEnvironment>();
    return e;
}

}  // namespace

std::shared_ptr<RecordsEnvironment> recordsEnvironment() {
    std::lock_guard lock(environmentMutex());
    return installed();
}

void setRecordsEnvironment(std::shared_ptr<RecordsEnvironment> environment) {
    std::lock_guard lock(environmentMutex());
    installed() = environment ? std::move(environment) : std::make_shared<RecordsEnvironment>();
}

}  // namespace pellam
