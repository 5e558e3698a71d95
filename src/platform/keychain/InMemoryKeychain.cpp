/*
 * Holds the items in a vector and serves each operation by scanning it under mutex_, so operations
 * from several threads do not interleave. A configured failure_ is returned before any item is
 * looked at. Successful changes raise writes_ by one per call, however many items they touch.
 */
#include "platform/keychain/InMemoryKeychain.h"

#include <algorithm>
#include <set>
#include <utility>

namespace pellam::keychain {

namespace {
using Identity = std::pair<std::string, std::string>;
Identity identityOf(const Item& item) {
    return {item.service, item.account};
}
}  // namespace

Result<Item> InMemoryKeychain::copyMatching(const Query& query) {
    MutexLock lock(mutex_);
    if (failure_) return *failure_;
    // With several matches the one added earliest wins, since add appends and the other operations
    // keep the order.
    for (const auto& item : items_) {
        if (query.matches(item)) return item;
    }
    return makeError(kErrorItemNotFound, "no keychain item matches");
}

Result<void> InMemoryKeychain::add(const Item& item) {
    MutexLock lock(mutex_);
    if (failure_) return *failure_;
    for (const auto& held : items_) {
        if (identityOf(held) == identityOf(item)) {
            return makeError(kErrorDuplicateItem, "a keychain item with this service and account exists");
        }
    }
    items_.push_back(item);
    ++writes_;
    return {};
}

Result<void> InMemoryKeychain::update(const Query& query, const Changes& changes) {
    MutexLock lock(mutex_);
    if (failure_) return *failure_;
    // The changes go to a copy that replaces items_ only after the duplicate check, so a refused
    // update leaves no trace.
    std::vector<Item> updated = items_;
    bool matched = false;
    for (auto& item : updated) {
        if (query.matches(item)) {
            changes.applyTo(item);
            matched = true;
        }
    }
    if (!matched) return makeError(kErrorItemNotFound, "no keychain item matches");
    std::set<Identity> seen;
    // Unmatched items are checked too: with ("a", "x") and ("b", "x") held, changing the first
    // one's service to "b" is refused.
    for (const auto& item : updated) {
        if (!seen.insert(identityOf(item)).second) {
            return makeError(kErrorDuplicateItem,
                             "the update would give two keychain items the same identity");
        }
    }
    items_ = std::move(updated);
    ++writes_;
    return {};
}

Result<void> InMemoryKeychain::deleteItems(const Query& query) {
    MutexLock lock(mutex_);
    if (failure_) return *failure_;
    auto removed = std::erase_if(items_, [&](const Item& item) { return query.matches(item); });
    if (removed == 0) return makeError(kErrorItemNotFound, "no keychain item matches");
    ++writes_;
    return {};
}

void InMemoryKeychain::setFailure(std::optional<Error> failure) {
    MutexLock lock(mutex_);
    failure_ = std::move(failure);
}

std::size_t InMemoryKeychain::writeCount() const {
    MutexLock lock(mutex_);
    return writes_;
}

std::vector<Item> InMemoryKeychain::items() const {
    MutexLock lock(mutex_);
    return items_;
}

}  // namespace pellam::keychain
