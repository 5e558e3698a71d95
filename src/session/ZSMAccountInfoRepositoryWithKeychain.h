// Keeps the signed-in account across launches in one keychain item, as the
// account's text form. Only the keychain ever holds the record: there is no
// file copy of it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Mutex.h"
#include "platform/keychain/Keychain.h"
#include "session/KeychainWrapper.h"
#include "session/ZSMAccountInfo.h"

namespace pellam::session {

class AccountInfoRepository {
  public:
    virtual ~AccountInfoRepository() = default;

    // Writes the account and makes it the repository's current account;
    // false when it could not be written.
    virtual bool saveAccountInfoToRepository(const ZSMAccountInfo& account) = 0;
    // Reads the account back; false (current account unchanged) when there is
    // none or it cannot be read.
    virtual bool restoreFromRepository() = 0;
    virtual std::optional<ZSMAccountInfo> currentAccount() const = 0;
    // Leaves nothing to restore; the current account is not touched.
    virtual void clearRepository() {}
};

class ZSMAccountInfoRepositoryWithKeychain : public AccountInfoRepository {
  public:
    // The application's identifier followed by ".account".
    static std::string defaultItemIdentifier();

    explicit ZSMAccountInfoRepositoryWithKeychain(std::shared_ptr<keychain::Keychain> keychain,
                                                  std::string itemIdentifier = defaultItemIdentifier());

    bool saveAccountInfoToRepository(const ZSMAccountInfo& account) override;
    bool restoreFromRepository() override;
    std::optional<ZSMAccountInfo> currentAccount() const override;
    void clearRepository() override;

  private:
    // Save, restore and clear come from the main thread and from refreshing
    // workers; one at a time keeps the item and what is held of it in step.
    mutable Mutex mutex_;
    KeychainWrapper accountInfoKeychainItem_ GUARDED_BY(mutex_);
    std::optional<ZSMAccountInfo> currentAccount_ GUARDED_BY(mutex_);
};

}  // namespace pellam::session
