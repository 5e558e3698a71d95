// A keychain held in the process, for the tests of the layers above. It
// keeps the same rules as the real one (identity by service and account,
// the same error codes) and can be told to fail, so that callers' handling
// of an unavailable or locked keychain can be tested.
#pragma once

#include <optional>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/keychain/Keychain.h"

namespace pellam::keychain {

class InMemoryKeychain : public Keychain {
  public:
    Result<Item> copyMatching(const Query& query) override;
    Result<void> add(const Item& item) override;
    Result<void> update(const Query& query, const Changes& changes) override;
    Result<void> deleteItems(const Query& query) override;

    // While set, every operation fails with this error and changes nothing.
    void setFailure(std::optional<Error> failure);
    // How many adds, updates and deletes have changed the items so far.
    std::size_t writeCount() const;
    std::vector<Item> items() const;

  private:
    mutable Mutex mutex_;
    std::vector<Item> items_ GUARDED_BY(mutex_);
    std::optional<Error> failure_ GUARDED_BY(mutex_);
    std::size_t writes_ GUARDED_BY(mutex_) = 0;
};

}  // namespace pellam::keychain
