// The service contact sync: asks the mail service for the account's contacts,
// keeps them in the store as the account's service-contact records (in place
// of the previous pass's), builds the in-memory service contacts with their
// address index and hands both to the contact repository.
//
// Passes may overlap. Each takes a number from the repository when it starts;
// the answer of a pass that is no longer the newest (a later one started, or
// the repository was cleared at sign-out) is dropped whole: nothing is stored
// and nothing handed over.
//
// Queues: the reply is handled on the web-service call's callback queue,
// inside the store context of that thread (the shared private context), which
// the pass holds until it ends; the callback runs there too.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "Contacts/ZPContactRepository.h"

namespace pellam {

class ZPAccount;

inline constexpr const char* kZPUpdateZorvelContactsStopWatchName = "Update Zorvel! Contacts";
// With this many contacts or more the pass saves after every
// kZPZorvelContactsSaveBatch of them, to bound the unsaved changes.
inline constexpr std::size_t kZPZorvelContactsBatchedSaveThreshold = 1000;
inline constexpr std::size_t kZPZorvelContactsSaveBatch = 500;

class ZPZorvelContactFetcher {
  public:
    // Success: the pass's final save went through. Any thread.
    using Callback = std::function<void(bool success)>;

    // One pass for the account; `callback` may be empty. The contacts go to
    // `repository`.
    static void fetchZorvelContactsForAccount(
        const std::shared_ptr<ZPAccount>& account, Callback callback = {},
        ZPContactRepository& repository = ZPContactRepository::sharedInstance());
};

// Makes the repository run a sync pass whenever the device's address book
// changes (the app calls this once at start).
void installZorvelContactSync(ZPContactRepository& repository = ZPContactRepository::sharedInstance());

}  // namespace pellam
