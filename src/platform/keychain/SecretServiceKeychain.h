// The keychain kept by the desktop's Secret Service (the user's login
// keyring), reached over D-Bus through libsecret. Every call is synchronous
// on the calling thread. When no Secret Service can be reached the calls
// fail with kErrorNotAvailable: secrets never go anywhere else instead.
#pragma once

#include "platform/dispatch/Mutex.h"
#include "platform/keychain/Keychain.h"

namespace pellam::keychain {

class SecretServiceKeychain : public Keychain {
  public:
    Result<Item> copyMatching(const Query& query) override;
    Result<void> add(const Item& item) override;
    Result<void> update(const Query& query, const Changes& changes) override;
    Result<void> deleteItems(const Query& query) override;

  private:
    // Makes look-up-then-write sequences (the duplicate check of add and
    // update) atomic as far as this process goes.
    Mutex writeMutex_;
};

}  // namespace pellam::keychain
