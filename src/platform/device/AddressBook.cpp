#include "platform/device/AddressBook.h"

#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace pellam::device {

namespace {

[[maybe_unused]] const dispatch::QueueAffinity& mainQueueAffinity() {
    static const dispatch::QueueAffinity affinity(dispatch::Queue::main());
    return affinity;
}

}  // namespace

std::string compositeNameOf(const std::string& givenName, const std::string& familyName, bool familyFirst) {
    const std::string& first = familyFirst ? familyName : givenName;
    const std::string& second = familyFirst ? givenName : familyName;
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + " " + second;
}

AddressBook::Token AddressBookObservers::add(AddressBook::ChangeObserver observer) {
    MutexLock lock(mutex_);
    const AddressBook::Token token = nextToken_++;
    observers_[token] = std::make_shared<AddressBook::ChangeObserver>(std::move(observer));
    return token;
}

void AddressBookObservers::remove(AddressBook::Token token) {
    MutexLock lock(mutex_);
    observers_.erase(token);
}

void AddressBookObservers::notifyOnMainQueue() {
    std::vector<std::weak_ptr<AddressBook::ChangeObserver>> observers;
    {
        MutexLock lock(mutex_);
        for (const auto& [token, observer] : observers_) observers.push_back(observer);
    }
    dispatch::Queue::main()->async([observers = std::move(observers)] {
        PELLAM_CHECK_ON_QUEUE(mainQueueAffinity(), "address book change observers");
        for (const auto& weak : observers)
            if (const auto observer = weak.lock()) (*observer)();
    });
}

}  // namespace pellam::device
